#pragma once

// The check the chunk and XML harnesses make of every tree they read: each element's data
// (text and attributes) written out reads back into an element with the same text and
// attributes.

#include <cstdlib>
#include <vector>

#include "Engine/ElementChunk.h"
#include "fuzz/SameValue.h"

namespace ZelkorFuzz
{
	inline std::vector<uint8_t> ElementData(Vantor3D::CElementChunk& element)
	{
		Vantor3D::CUnlimitedStream stream;
		if (!element.WriteData(&stream))
			abort();
		return BytesOf(stream);
	}

	// Walks the tree depth first; aborts on an element whose data does not survive the trip.
	inline void CheckElementTree(Vantor3D::CChunk* pChunk)
	{
		if (auto* pElement = dynamic_cast<Vantor3D::CElementChunk*>(pChunk))
		{
			std::vector<uint8_t> bytes = ElementData(*pElement);
			Vantor3D::CMemoryStream stream(bytes.data(), bytes.size());
			Vantor3D::CElementChunk copy;
			if (!copy.ReadData(&stream) || copy.GetText() != pElement->GetText() ||
				!SameValue(copy.GetAttributes(), pElement->GetAttributes()))
				abort();
			Vantor3D::FindChunk(pElement, 0, pElement->GetName().c_str());
		}
		for (size_t i = 0; i < pChunk->GetChildCount(); ++i)
			CheckElementTree(pChunk->GetChild(i));
	}
}
