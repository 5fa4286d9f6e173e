/*
 * Wraps a host byte block as a collectable object. Create puts the header and the zeroed bytes in
 * one allocation, Data points just past the header, and Destroy frees that same combined size. The
 * delegate table is held by a counted reference. It is dropped by Clear, on destruction or on
 * replacement, and is reported to the collector by Traverse. The release hook sees the bytes
 * before the delegate is let go.
 */
#pragma once

#include "Collector.h"
#include "SharedState.h"
#include "Table.h"

namespace Squirrel
{
	// A block of host bytes with an optional delegate, type tag and release hook.
	class CUserData : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_USERDATA;

		static Ref<CUserData> Create(CSharedState* pShared, size_t size)
		{
			void* pBlock = pShared->Memory().Allocate(sizeof(CUserData) + size);
			return Ref<CUserData>(new (pBlock) CUserData(pShared, size));
		}
		CUserData(CSharedState* pShared, size_t size) : CCollectable(pShared), m_uiSize(size) { memset(Data(), 0, size); }
		~CUserData() override
		{
			if (m_releaseHook)
				m_releaseHook(Data(), SQInteger(m_uiSize));
			if (m_pDelegate)
				ReleaseObject(m_pDelegate);
		}
		SQObjectType Type() const override { return kType; }

		void* Data() { return this + 1; }
		size_t Size() const { return m_uiSize; }
		CTable* Delegate() const { return m_pDelegate; }
		void SetDelegate(CTable* pDelegate)
		{
			// The new delegate is counted before the old one is released, so setting the current
			// delegate again never drops it to zero.
			if (pDelegate)
				AddRefObject(pDelegate);
			if (CTable* pOld = std::exchange(m_pDelegate, pDelegate))
				ReleaseObject(pOld);
		}

		void Traverse(CCollector& collector) override { collector.Visit(m_pDelegate); }
		void Clear() override { SetDelegate(nullptr); }
		void Destroy() override
		{
			// The shared state and the full block size are read before the destructor ends the
			// object, because Free needs both afterwards.
			CSharedState* pShared = m_pShared;
			size_t size = sizeof(CUserData) + m_uiSize;
			this->~CUserData();
			pShared->Memory().Free(this, size);
		}

		SQUserPointer m_typeTag = nullptr;
		SQRELEASEHOOK m_releaseHook = nullptr;

	private:
		size_t m_uiSize;
		CTable* m_pDelegate = nullptr;
	};
}
