/*
 * Keeps every collectable object on an intrusive doubly linked list headed in the shared state,
 * and finds objects held only by cycles through trial deletion. FindGarbage copies each reference
 * count, subtracts each reference that one collectable holds on another by running Traverse with
 * the Subtract visitor, and then marks, through a work list, everything reachable from objects
 * whose count stayed above zero. Whatever is left unmarked is garbage. Collect clears and releases
 * that garbage; Resurrect instead puts it into a new array.
 */
#include "Collector.h"

#include "Array.h"
#include "SharedState.h"

namespace Squirrel
{
	CCollectable::CCollectable(CSharedState* pShared) : CRefCounted(pShared)
	{
		// New objects are pushed at the head, so the destructor can unlink one in constant time
		// through its previous and next links.
		m_pGcNext = pShared->m_pGcHead;
		if (m_pGcNext)
			m_pGcNext->m_pGcPrev = this;
		pShared->m_pGcHead = this;
	}

	CCollectable::~CCollectable()
	{
		// An object with no previous node is the head, so the head moves on to its successor.
		if (m_pGcPrev)
			m_pGcPrev->m_pGcNext = m_pGcNext;
		else
			m_pShared->m_pGcHead = m_pGcNext;
		if (m_pGcNext)
			m_pGcNext->m_pGcPrev = m_pGcPrev;
	}

	void CCollector::MarkReachable(CCollectable* pObject)
	{
		if (!pObject->m_bGcReachable)
		{
			pObject->m_bGcReachable = true;
			m_work.push_back(pObject);
		}
	}

	std::vector<CCollectable*> CCollector::FindGarbage()
	{
		for (CCollectable* p = m_pShared->m_pGcHead; p; p = p->m_pGcNext)
		{
			p->m_iGcRefs = p->m_uiRefs;
			p->m_bGcReachable = false;
		}
		m_visit = &CCollector::Subtract;
		for (CCollectable* p = m_pShared->m_pGcHead; p; p = p->m_pGcNext)
			p->Traverse(*this);

		m_visit = &CCollector::MarkReachable;
		for (CCollectable* p = m_pShared->m_pGcHead; p; p = p->m_pGcNext)
		{
			// A count still above zero after subtraction means a reference from outside the
			// collectable objects, which makes this object a root.
			if (p->m_iGcRefs > 0)
				MarkReachable(p);
		}
		// An explicit work list: a long chain of objects must not recurse.
		while (!m_work.empty())
		{
			CCollectable* p = m_work.back();
			m_work.pop_back();
			p->Traverse(*this);
		}

		std::vector<CCollectable*> garbage;
		for (CCollectable* p = m_pShared->m_pGcHead; p; p = p->m_pGcNext)
		{
			if (!p->m_bGcReachable)
				garbage.push_back(p);
		}
		return garbage;
	}

	void CCollector::BreakAndRelease(const std::vector<CCollectable*>& objects)
	{
		// Held while the cycles are broken, so that nothing is freed half cleared; each
		// object is then freed by its last release, release hooks included.
		for (CCollectable* p : objects)
			AddRefObject(p);
		for (CCollectable* p : objects)
			p->Clear();
		for (CCollectable* p : objects)
			ReleaseObject(p);
	}

	SQInteger CCollector::Collect()
	{
		std::vector<CCollectable*> garbage = FindGarbage();
		BreakAndRelease(garbage);
		return SQInteger(garbage.size());
	}

	CValue CCollector::Resurrect()
	{
		std::vector<CCollectable*> garbage = FindGarbage();
		if (garbage.empty())
			return CValue();
		Ref<CArray> pArray(CArray::Create(m_pShared, 0));
		for (CCollectable* p : garbage)
		{
			// The value is built by hand from the object's own type and pointer, and one explicit
			// reference is taken for the array.
			CValue item;
			item.type = p->Type();
			item.value.pReference = static_cast<CRefCounted*>(p);
			AddRefObject(p);
			pArray->Values().Push(item);
		}
		return CValue(pArray);
	}
}
