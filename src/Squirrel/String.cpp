/*
 * Builds and frees the VM's strings, keeping each string's bytes and a terminating zero inline
 * after the object, in one block from the shared state's memory. Strings of up to
 * kMaximumShortLength bytes go through the state's string table, which hands back the existing
 * object for the same bytes, so equal short strings share one object. Longer strings are allocated
 * fresh each time and hashed only when first asked for a hash. The table chains strings through
 * m_pNextInBucket in a power-of-two bucket array and hashes with a per-table seed. Destroy unlinks
 * a short string from the table before freeing it with the same size it was allocated with.
 */
#include "String.h"

#include <chrono>
#include <cstring>

#include "SharedState.h"

namespace Squirrel
{
	CString::CString(CSharedState* pShared, size_t length, bool bShort)
		: CRefCounted(pShared), m_uiLength(length), m_bShort(bShort)
	{
		m_chars[length] = '\0';
	}

	// Example: length 5 takes sizeof(CString) + 5 bytes, and the declared m_chars[1] supplies the
	// sixth byte, which holds the zero.
	static size_t StringSize(size_t length)
	{
		// m_chars holds the terminator in the object's own size.
		return sizeof(CString) + length;
	}

	CString* CString::Create(CSharedState* pShared, const char* pChars, size_t length)
	{
		if (length <= kMaximumShortLength)
			return pShared->Strings().Intern(pChars, length);
		CString* pString = CreateUninitialised(pShared, length);
		memcpy(pString->m_chars, pChars, length);
		return pString;
	}

	CString* CString::CreateUninitialised(CSharedState* pShared, size_t length)
	{
		// Lengths over 2^40 are refused with CMemoryError before anything is allocated.
		if (length > (size_t(1) << 40))
			throw CMemoryError();
		void* pBlock = pShared->Memory().Allocate(StringSize(length));
		return new (pBlock) CString(pShared, length, false);
	}

	CString* CString::Concat(CSharedState* pShared, const CString* pLeft, const CString* pRight)
	{
		size_t length = pLeft->m_uiLength + pRight->m_uiLength;
		// Example: "ab" + "cd" is 4 bytes, so it is built in the stack buffer and interned. No
		// terminator is needed there because Intern takes the length.
		if (length <= kMaximumShortLength)
		{
			char buffer[kMaximumShortLength];
			memcpy(buffer, pLeft->m_chars, pLeft->m_uiLength);
			memcpy(buffer + pLeft->m_uiLength, pRight->m_chars, pRight->m_uiLength);
			return pShared->Strings().Intern(buffer, length);
		}
		CString* pString = CreateUninitialised(pShared, length);
		memcpy(pString->m_chars, pLeft->m_chars, pLeft->m_uiLength);
		memcpy(pString->m_chars + pLeft->m_uiLength, pRight->m_chars, pRight->m_uiLength);
		return pString;
	}

	void CString::ComputeHash()
	{
		m_uiHash = m_pShared->Strings().HashBytes(m_chars, m_uiLength);
		m_bHashed = true;
	}

	void CString::Destroy()
	{
		CSharedState* pShared = m_pShared;
		if (m_bShort)
			pShared->Strings().Remove(this);
		size_t size = StringSize(m_uiLength);
		this->~CString();
		pShared->Memory().Free(this, size);
	}

	CStringTable::CStringTable(CSharedState* pShared) : m_pShared(pShared)
	{
		// A seed per state, so that a script cannot prepare keys that all collide.
		m_uiSeed = SQHash(std::chrono::steady_clock::now().time_since_epoch().count()) ^ SQHash(uintptr_t(this));
	}

	CStringTable::~CStringTable()
	{
		delete[] m_ppBuckets;
	}

	SQHash CStringTable::HashBytes(const char* pChars, size_t length) const
	{
		// The length is mixed into the seed. Each byte is then folded in with an xor and a
		// multiply, and the final shift mixes high bits into the low bits that pick the bucket.
		SQHash hash = m_uiSeed ^ (length * 0x9E3779B97F4A7C15ull);
		for (size_t i = 0; i < length; ++i)
			hash = (hash ^ static_cast<unsigned char>(pChars[i])) * 0x100000001B3ull;
		return hash ^ (hash >> 29);
	}

	CString* CStringTable::Intern(const char* pChars, size_t length)
	{
		SQHash hash = HashBytes(pChars, length);
		// On the first call there are no buckets yet, and the Grow below creates 256.
		if (m_uiBuckets)
		{
			for (CString* pString = m_ppBuckets[hash & (m_uiBuckets - 1)]; pString; pString = pString->m_pNextInBucket)
			{
				if (pString->m_uiHash == hash && pString->m_uiLength == length &&
					memcmp(pString->m_chars, pChars, length) == 0)
					return pString;
			}
		}
		// Growing here keeps the count at or below the bucket count, and the mask below needs the
		// power-of-two size Grow keeps.
		if (m_uiCount >= m_uiBuckets)
			Grow();
		void* pBlock = m_pShared->Memory().Allocate(StringSize(length));
		CString* pString = new (pBlock) CString(m_pShared, length, true);
		memcpy(pString->m_chars, pChars, length);
		pString->m_uiHash = hash;
		pString->m_bHashed = true;
		CString*& bucket = m_ppBuckets[hash & (m_uiBuckets - 1)];
		pString->m_pNextInBucket = bucket;
		bucket = pString;
		++m_uiCount;
		return pString;
	}

	void CStringTable::Remove(CString* pString)
	{
		// The string must be in the table: the walk has no end test other than finding it.
		CString** ppLink = &m_ppBuckets[pString->m_uiHash & (m_uiBuckets - 1)];
		while (*ppLink != pString)
			ppLink = &(*ppLink)->m_pNextInBucket;
		*ppLink = pString->m_pNextInBucket;
		--m_uiCount;
	}

	void CStringTable::Grow()
	{
		size_t buckets = m_uiBuckets ? m_uiBuckets * 2 : 256;
		CString** ppBuckets = new CString*[buckets]();
		for (size_t i = 0; i < m_uiBuckets; ++i)
		{
			CString* pString = m_ppBuckets[i];
			while (pString)
			{
				CString* pNext = pString->m_pNextInBucket;
				CString*& bucket = ppBuckets[pString->m_uiHash & (buckets - 1)];
				pString->m_pNextInBucket = bucket;
				bucket = pString;
				pString = pNext;
			}
		}
		delete[] m_ppBuckets;
		m_ppBuckets = ppBuckets;
		m_uiBuckets = buckets;
	}
}
