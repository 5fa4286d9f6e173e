/*
 * Helpers for the chunk file tests: they load an element tree from bytes and compare two trees
 * down to the last child. Failures are reported with gtest expectations so a test can go on past
 * one mismatch.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/ElementChunk.h"
#include "support/StreamHelpers.h"

namespace ElementTree
{
	inline std::unique_ptr<Vantor3D::CElementChunk> Load(const std::string& bytes)
	{
		return Vantor3D::CElementChunk::Load(TestSupport::StreamOver(bytes));
	}

	// The element child at index, failing the test when it is missing or not an element.
	inline const Vantor3D::CElementChunk& Child(const Vantor3D::CChunk& parent, size_t index)
	{
		auto* pChild = dynamic_cast<const Vantor3D::CElementChunk*>(parent.GetChild(index));
		EXPECT_NE(pChild, nullptr) << "child " << index << " of " << parent.GetName();
		// A shared empty element stands in for a missing child, so callers still get a valid
		// reference and the test continues after the failed expectation.
		static const Vantor3D::CElementChunk s_Empty;
		return pChild ? *pChild : s_Empty;
	}

	inline std::string AttributeText(const Vantor3D::CElementChunk& element, const char* name)
	{
		size_t length = 0;
		const char* text = element.Attribute(name, &length);
		return text ? std::string(text, length) : std::string("<none>");
	}

	// A value's payload as it is encoded.
	inline std::string Encoded(const Vantor3D::CArgument& value)
	{
		Vantor3D::CUnlimitedStream stream;
		EXPECT_TRUE(value.Write(&stream)) << value.GetTypeName();
		return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetLength()));
	}

	// Names, texts, attributes and children agree all the way down.
	inline void ExpectSameTree(const Vantor3D::CElementChunk& a, const Vantor3D::CElementChunk& b)
	{
		SCOPED_TRACE("element " + a.GetName());
		EXPECT_EQ(a.GetName(), b.GetName());
		EXPECT_EQ(a.GetText(), b.GetText());
		// This ASSERT returns only from this call, so the rest of the test keeps running.
		ASSERT_EQ(a.GetAttributes()->GetCount(), b.GetAttributes()->GetCount());
		for (const auto& [name, pValue] : *a.GetAttributes())
		{
			const Vantor3D::CArgument* pOther = b.GetAttributes()->Get(name);
			ASSERT_NE(pOther, nullptr) << name;
			EXPECT_EQ(pValue->GetType(), pOther->GetType()) << name;
			// Values are compared by their encoded bytes, so every value type is checked in the
			// same way.
			EXPECT_EQ(Encoded(*pValue), Encoded(*pOther)) << name;
		}
		ASSERT_EQ(a.GetChildCount(), b.GetChildCount());
		for (size_t i = 0; i < a.GetChildCount(); ++i)
		{
			// Also checks that each child's stored index equals its position.
			EXPECT_EQ(a.GetChild(i)->GetIndex(), i);
			ExpectSameTree(Child(a, i), Child(b, i));
		}
	}
}
