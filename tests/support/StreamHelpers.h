#pragma once

#include <string>

#include "Engine/VantorReference.h"
#include "Engine/VantorStream.h"

namespace TestSupport
{
	// A read-only memory stream that owns a copy of the bytes.
	inline Vantor3D::Strong<Vantor3D::CMemoryStream> StreamOver(const std::string& bytes)
	{
		using namespace Vantor3D;
		auto pBytes = Strong<CObjectValue<std::string>>::Adopt(new CObjectValue<std::string>(bytes));
		return Strong<CMemoryStream>::Adopt(
			new CMemoryStream(pBytes->m_Value.data(), pBytes->m_Value.size(), CMemoryStream::ACCESS_READ, pBytes));
	}
}
