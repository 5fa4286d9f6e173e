#pragma once

#include <vector>

#include "Value.h"

namespace Squirrel
{
	// The cycle collector: trial deletion over the list of collectable objects. References
	// that collectable objects hold on each other are subtracted from the counts; what keeps
	// a count above zero is held from outside (the host, a native's local, the shared state)
	// and is live with everything it reaches. The rest is garbage held only by cycles.
	class CCollector
	{
	public:
		explicit CCollector(CSharedState* pShared) : m_pShared(pShared) {}

		// Frees the garbage; returns how many objects it held.
		SQInteger Collect();
		// Returns the garbage without freeing it (null when there is none): the array holds
		// it from then on.
		CValue Resurrect();

		// Breaks the references of the objects and frees those nothing else holds; the objects
		// stay alive while it works, and each goes with its last release.
		static void BreakAndRelease(const std::vector<CCollectable*>& objects);

		void Visit(const SQObject& value)
		{
			if (IsRefCounted(value.type) && value.type != OT_STRING && value.type != OT_WEAKREF)
				Visit(RefOf(value));
		}
		void Visit(CRefCounted* pObject)
		{
			if (pObject)
				(this->*m_visit)(static_cast<CCollectable*>(pObject));
		}

	private:
		std::vector<CCollectable*> FindGarbage();
		void Subtract(CCollectable* pObject) { --pObject->m_iGcRefs; }
		void MarkReachable(CCollectable* pObject);

		CSharedState* m_pShared;
		void (CCollector::*m_visit)(CCollectable*) = &CCollector::Subtract;
		std::vector<CCollectable*> m_work;
	};
}
