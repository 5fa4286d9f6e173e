/*
 * A script array: a collectable object whose values live in a growable vector drawn from the
 * shared state's memory. Create and Clone build arrays through the shared state. Traverse reports
 * each element to the collector, Clear drops the elements to break cycles, and Destroy returns the
 * object to the shared state.
 */
#pragma once

#include "Collector.h"
#include "SharedState.h"
#include "Value.h"
#include "Vector.h"

namespace Squirrel
{
	class CArray : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_ARRAY;
		// array(), resize() and the API refuse sizes beyond this: a script asking for more is
		// an error, not an allocation the process cannot survive.
		static constexpr SQInteger kMaximumSize = SQInteger(1) << 28;

		explicit CArray(CSharedState* pShared) : CCollectable(pShared), m_values(&pShared->Memory()) {}
		static Ref<CArray> Create(CSharedState* pShared, size_t size)
		{
			Ref<CArray> pArray(pShared->New<CArray>());
			pArray->m_values.Resize(size);
			return pArray;
		}
		SQObjectType Type() const override { return kType; }

		CVector<CValue>& Values() { return m_values; }
		size_t Size() const { return m_values.Size(); }
		CValue& operator[](size_t i) { return m_values[i]; }

		Ref<CArray> Clone() const
		{
			// The clone starts empty and reserves the full size once, so copying the elements in
			// order makes a single allocation.
			Ref<CArray> pClone(Create(m_pShared, 0));
			pClone->m_values.Reserve(m_values.Size());
			for (const CValue& v : m_values)
				pClone->m_values.Push(v);
			return pClone;
		}

		void Traverse(CCollector& collector) override
		{
			for (const CValue& v : m_values)
				collector.Visit(v);
		}
		void Clear() override { m_values.Release(); }
		void Destroy() override { m_pShared->Delete(this); }

	private:
		CVector<CValue> m_values;
	};
}
