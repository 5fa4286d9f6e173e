#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Vantor3D
{
	class CDefineHandlers;
	class CLexer;
	class Stream;

	// Reads a C-style header of enumerations and turns every enumerator into a signed define:
	//
	//   enum eName : unsigned int { FIRST, SECOND = 4, THIRD = FIRST, };
	//
	// An enumerator is valued by an integer constant or by an enumerator read earlier in the
	// same text; otherwise it is the previous one + 1 (0 for the first). The first failure
	// stops the reading: it is logged as "file(line): message" and what was defined before it
	// stays defined.
	class CSourceCodeParser
	{
	public:
		// Size 0 marks a modifier ("signed", "unsigned") that another type name must follow.
		void RegisterType(const char* name, uint32_t size);

		// True when the whole text was read.
		bool Assemble(Stream* pStream, const char* fileName, CDefineHandlers& defines);

		// The message and line of the failure that stopped the last Assemble.
		const std::string& GetError() const { return m_Error; }
		int32_t GetErrorLine() const { return m_iErrorLine; }

	private:
		bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
		bool FailUnexpected();
		bool FailExpected(const char* expected);
		bool ParseEnumeration();
		bool ParseUnderlyingType();
		bool ParseEnumerators();
		// Reads the value after "=".
		bool ParseValue(int32_t& value);
		void Record(const std::string& name, int32_t value);

		std::unordered_map<std::string, uint32_t> m_Types;
		std::unordered_map<std::string, int32_t> m_Values;
		CLexer* m_pLexer = nullptr;
		CDefineHandlers* m_pDefines = nullptr;
		std::string m_Error;
		int32_t m_iErrorLine = 0;
	};
}
