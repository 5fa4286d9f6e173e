#pragma once

// Argument values compared as what they mean: containers by their elements (a map keeps no
// order, so two equal maps may encode their entries in different orders), every other value
// by its encoding.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Argument.h"
#include "fuzz/FuzzInput.h"

namespace ZelkorFuzz
{
	// The encoding of a value, or false when it has none; aborts when the encoding's length
	// differs from the size the value announces.
	inline bool Encode(const Vantor3D::CArgument& value, std::vector<uint8_t>& bytes)
	{
		size_t size = 0;
		Vantor3D::CUnlimitedStream stream;
		if (!value.GetSize(size) || !value.Write(&stream))
			return false;
		bytes = BytesOf(stream);
		if (bytes.size() != size)
			abort();
		return true;
	}

	bool SameValue(const Vantor3D::CArgument* pA, const Vantor3D::CArgument* pB);

	inline bool SameArray(const Vantor3D::CArgumentArray& a, const Vantor3D::CArgumentArray& b)
	{
		if (a.GetCount() != b.GetCount())
			return false;
		for (size_t i = 0; i < a.GetCount(); ++i)
		{
			if (!SameValue(a.Get(i), b.Get(i)))
				return false;
		}
		return true;
	}

	inline bool SameMap(const Vantor3D::CArgumentMap& a, const Vantor3D::CArgumentMap& b)
	{
		if (a.GetCount() != b.GetCount())
			return false;
		for (const auto& [key, pValue] : a)
		{
			if (!SameValue(pValue, b.Get(key)))
				return false;
		}
		return true;
	}

	inline bool SameValue(const Vantor3D::CArgument* pA, const Vantor3D::CArgument* pB)
	{
		using namespace Vantor3D;
		if (!pA || !pB || pA->GetType() != pB->GetType())
			return false;
		if (pA->GetType() == ARGUMENT_ARRAY)
			return SameArray(static_cast<const CArgumentArray&>(*pA), static_cast<const CArgumentArray&>(*pB));
		if (pA->GetType() == ARGUMENT_MAP)
			return SameMap(static_cast<const CArgumentMap&>(*pA), static_cast<const CArgumentMap&>(*pB));
		std::vector<uint8_t> a;
		std::vector<uint8_t> b;
		return Encode(*pA, a) && Encode(*pB, b) && a == b;
	}
}
