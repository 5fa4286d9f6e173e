#pragma once

#include <algorithm>
#include <cstddef>

#include "Engine/Argument.h"
#include "Engine/VantorStream.h"

namespace Vantor3D
{
	// How many entries a container may reserve for a declared count whose entries take at
	// least minimumBytes each: never more than the unread bytes can back, so a hostile count
	// allocates nothing the data does not pay for.
	inline size_t GetDecodeReservation(Stream* pStream, size_t count, size_t minimumBytes)
	{
		long position = pStream->Tell();
		long length = pStream->GetLength();
		if (position < 0 || length <= position)
			return 0;
		return std::min(count, static_cast<size_t>(length - position) / minimumBytes);
	}

	// A container's copy of one of its values: a clone carrying the container's resolver, or
	// undefined when the value cannot be cloned.
	inline Strong<CArgument> CloneElement(const CArgument* pValue, INetObjectResolver* pResolver)
	{
		Strong<CArgument> pClone = pValue ? pValue->Clone() : nullptr;
		if (!pClone)
			pClone = CArgument::Create(ARGUMENT_UNDEFINED);
		pClone->SetResolver(pResolver);
		return pClone;
	}
}
