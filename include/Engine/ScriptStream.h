#pragma once

#include "Engine/Text.h"
#include "Engine/VantorReference.h"
#include "Engine/VantorStream.h"

namespace Vantor3D
{
	class ReflectedNamespace;

	// Script lines are read into this much room; longer lines are cut.
	constexpr size_t kScriptLineBuffer = 1024;

	// A stream handed to scripts (class "Stream"); it holds nothing once closed. Lines are
	// read through a text reader over the same stream, made on first use.
	class CScriptStream : public CObjectValue<Strong<Stream>>
	{
	public:
		explicit CScriptStream(Stream* pStream) : CObjectValue<Strong<Stream>>(pStream) {}
		// A stream still open here was never closed by its script: that is logged.
		~CScriptStream() override;

		Stream* GetStream() const { return m_Value; }
		// Releases the line reader and the stream.
		void Close();
		CTextReader* GetLineReader();

	private:
		AutoDelete<CTextReader> m_pLineReader;
	};

	// A text reader handed to scripts (class "TextReader"); null once closed.
	using CScriptTextReader = CObjectValue<AutoDelete<CTextReader>>;

	// The "Stream" and "TextReader" classes; returns the "TextReader" class.
	ReflectedClass* RegisterStreamLibrary(ReflectedNamespace* pGlobal);
}
