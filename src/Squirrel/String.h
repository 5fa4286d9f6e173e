#pragma once

#include <cstddef>
#include <string_view>

#include "Value.h"

namespace Squirrel
{
	// An immutable byte string. Short strings are interned, so two short strings are equal
	// exactly when they are the same object; long ones are compared by content and hashed
	// only when first used as a key.
	class CString : public CRefCounted
	{
	public:
		static constexpr SQObjectType kType = OT_STRING;
		// Strings up to this length are interned; building a longer one costs no hashing.
		static constexpr size_t kMaximumShortLength = 40;

		static CString* Create(CSharedState* pShared, const char* pChars, size_t length);
		static CString* Create(CSharedState* pShared, std::string_view text)
		{
			return Create(pShared, text.data(), text.size());
		}
		// A long string of the given length whose bytes the caller writes before using it.
		static CString* CreateUninitialised(CSharedState* pShared, size_t length);
		static CString* Concat(CSharedState* pShared, const CString* pLeft, const CString* pRight);

		const char* Chars() const { return m_chars; }
		char* MutableChars() { return m_chars; }
		size_t Length() const { return m_uiLength; }
		std::string_view View() const { return std::string_view(m_chars, m_uiLength); }
		bool IsShort() const { return m_bShort; }
		SQHash Hash()
		{
			if (!m_bHashed)
				ComputeHash();
			return m_uiHash;
		}
		bool Equals(CString* pOther)
		{
			if (this == pOther)
				return true;
			if (m_bShort || pOther->m_bShort || m_uiLength != pOther->m_uiLength)
				return false;
			return Hash() == pOther->Hash() && memcmp(m_chars, pOther->m_chars, m_uiLength) == 0;
		}

		void Destroy() override;
		SQObjectType Type() const override { return kType; }

		CString* m_pNextInBucket = nullptr;

	private:
		friend class CStringTable;
		CString(CSharedState* pShared, size_t length, bool bShort);
		void ComputeHash();

		size_t m_uiLength;
		SQHash m_uiHash = 0;
		bool m_bHashed = false;
		bool m_bShort;
		char m_chars[1];
	};

	// The set of interned short strings of one shared state.
	class CStringTable
	{
	public:
		explicit CStringTable(CSharedState* pShared);
		~CStringTable();

		CString* Intern(const char* pChars, size_t length);
		void Remove(CString* pString);
		SQHash HashBytes(const char* pChars, size_t length) const;

	private:
		void Grow();

		CSharedState* m_pShared;
		CString** m_ppBuckets = nullptr;
		size_t m_uiBuckets = 0;
		size_t m_uiCount = 0;
		SQHash m_uiSeed;
	};
}
