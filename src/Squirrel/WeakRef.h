#pragma once

#include "SharedState.h"
#include "Value.h"

namespace Squirrel
{
	// A reference that does not keep its target alive; it reads null once the target is
	// freed. An object has at most one, shared by everyone who asks for it.
	class CWeakRef : public CRefCounted
	{
	public:
		static constexpr SQObjectType kType = OT_WEAKREF;

		CWeakRef(CSharedState* pShared, const SQObject& target) : CRefCounted(pShared)
		{
			m_target.type = target.type;
			m_target.value = target.value;
		}
		~CWeakRef() override
		{
			if (m_target.type != OT_NULL)
				RefOf(m_target)->m_pWeakRef = nullptr;
		}
		SQObjectType Type() const override { return kType; }

		// The weak reference of a counted value (created on first use).
		static CWeakRef* Of(const SQObject& target)
		{
			CRefCounted* pTarget = RefOf(target);
			if (!pTarget->m_pWeakRef)
				pTarget->m_pWeakRef = pTarget->Shared()->New<CWeakRef>(target);
			return pTarget->m_pWeakRef;
		}

		// The target as a counted value, or null.
		CValue Target() const { return CValue(m_target); }
		// The target is being freed.
		void Forget()
		{
			m_target.type = OT_NULL;
			m_target.value.nInteger = 0;
		}

		void Destroy() override { m_pShared->Delete(this); }

	private:
		// Not counted.
		SQObject m_target;
	};
}
