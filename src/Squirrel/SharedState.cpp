/*
 * Owns the lifetime of the state that every thread of a VM shares. Initialise creates the interned
 * metamethod names, the constant and registry tables and the default delegates after construction.
 * Free destroys objects whose last reference is gone, turning nested releases into a queue.
 * Shutdown tears everything down in order: tables, host references, delegates, the main thread,
 * then a collection, then forced cycle breaking.
 */
#include "SharedState.h"

#include "BaseLib.h"
#include "Collector.h"
#include "Table.h"
#include "Thread.h"
#include "WeakRef.h"

namespace Squirrel
{
	namespace
	{
		// The order must match EMetaMethod, since MetaMethod indexes m_metaNames by those
		// constants.
		const char* const kMetaMethodNames[MT_COUNT] = {"_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get",
			"_typeof", "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember",
			"_inherited"};
	}

	void FreeObject(CRefCounted* pObject)
	{
		// Each object is freed by the shared state that allocated it.
		pObject->Shared()->Free(pObject);
	}

	CSharedState::CSharedState() : m_strings(this)
	{
		m_pendingFrees.reserve(256);
	}

	CSharedState::~CSharedState()
	{
		// These values are released here because the destructor body runs before members are
		// destroyed, while the string table and memory declared after them still exist.
		for (CValue& v : m_metaNames)
			v.SetNull();
		m_constructorName.SetNull();
		m_outOfMemory.SetNull();
	}

	void CSharedState::Initialise()
	{
		for (int i = 0; i < MT_COUNT; ++i)
			m_metaNames[i] = CValue(String(kMetaMethodNames[i]));
		m_constructorName = CValue(String("constructor"));
		m_outOfMemory = CValue(String("not enough memory"));
		m_constTable = CValue(CTable::Create(this));
		m_registry = CValue(CTable::Create(this));
		RegisterDefaultDelegates(this);
	}

	void CSharedState::Free(CRefCounted* pObject)
	{
		// A call made while a free is in progress only queues the object; the outer loop picks it
		// up.
		m_pendingFrees.push_back(pObject);
		if (m_bFreeing)
			return;
		// One object at a time: what an object releases is queued, not freed inside it.
		m_bFreeing = true;
		while (!m_pendingFrees.empty())
		{
			CRefCounted* p = m_pendingFrees.back();
			m_pendingFrees.pop_back();
			// The weak reference is detached before Destroy, so it no longer points at the dying
			// object.
			if (CWeakRef* pWeak = std::exchange(p->m_pWeakRef, nullptr))
				pWeak->Forget();
			p->Destroy();
		}
		m_bFreeing = false;
	}

	void CSharedState::Shutdown(CThread* pMainThread)
	{
		m_constTable.SetNull();
		m_registry.SetNull();
		std::unordered_map<CRefCounted*, SQUnsignedInteger> references;
		// The map is emptied before releasing, so the member is empty while the releases run.
		references.swap(m_hostReferences);
		for (const auto& [pObject, count] : references)
			ReleaseObject(pObject);
		for (CValue& v : m_defaultDelegates)
			v.SetNull();
		// Clearing the main thread drops its stack before the collection, so the collection can
		// reclaim what only the stack held.
		pMainThread->Clear();
		CCollector(this).Collect();
		// Whatever still lives is held by a host reference that was never released: its own
		// references are dropped so that the rest goes.
		std::vector<CCollectable*> remaining;
		for (CCollectable* p = m_pGcHead; p; p = p->m_pGcNext)
		{
			// The main thread is left out, since the host still holds its reference.
			if (p != pMainThread)
				remaining.push_back(p);
		}
		CCollector::BreakAndRelease(remaining);
	}
}
