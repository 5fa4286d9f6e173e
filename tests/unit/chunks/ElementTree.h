/*
 * Helpers for element chunk tests. Load parses a tree from a byte string, Child and AttributeText
 * read nodes without crashing on absent ones, and ExpectSameTree compares two trees recursively,
 * with scoped traces naming the path of elements.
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
		// The test has already failed at this point; returning a shared empty element lets the
		// caller go on without dereferencing null.
		static const Vantor3D::CElementChunk s_Empty;
		return pChild ? *pChild : s_Empty;
	}

	inline std::string AttributeText(const Vantor3D::CElementChunk& element, const char* name)
	{
		size_t length = 0;
		const char* text = element.Attribute(name, &length);
		return text ? std::string(text, length) : std::string("<none>");
	}

	// Names, texts, attributes and children agree all the way down.
	inline void ExpectSameTree(const Vantor3D::CElementChunk& a, const Vantor3D::CElementChunk& b)
	{
		SCOPED_TRACE("element " + a.GetName());
		EXPECT_EQ(a.GetName(), b.GetName());
		EXPECT_EQ(a.GetText(), b.GetText());
		// A failed ASSERT returns from this call only, so sibling subtrees are still compared.
		ASSERT_EQ(a.GetAttributes().size(), b.GetAttributes().size());
		for (const auto& [name, value] : a.GetAttributes())
		{
			auto it = b.GetAttributes().find(name);
			ASSERT_NE(it, b.GetAttributes().end()) << name;
			EXPECT_EQ(value.type, it->second.type) << name;
			EXPECT_EQ(value.payload, it->second.payload) << name;
		}
		ASSERT_EQ(a.GetChildCount(), b.GetChildCount());
		for (size_t i = 0; i < a.GetChildCount(); ++i)
		{
			// Each child must report its own position in its parent.
			EXPECT_EQ(a.GetChild(i)->GetIndex(), i);
			ExpectSameTree(Child(a, i), Child(b, i));
		}
	}
}
