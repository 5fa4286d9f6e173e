/*
 * Reference counting for engine objects. CRefCounted deletes itself when its count reaches zero.
 * CBaseObject also keeps a set of weak slots that it nulls on destruction, and owns up to four
 * attached user and script records. On its last release, a JavaScript wrapper can defer the
 * deletion.
 */
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	int32_t CRefCounted::Release()
	{
		// fetch_sub returns the count before the decrement, so 1 means this was the last
		// reference.
		int32_t previous = m_iRefCount.fetch_sub(1, std::memory_order_acq_rel);
		if (previous > 1)
			return previous - 1;
		delete this;
		return 0;
	}

	CBaseObject::~CBaseObject()
	{
		m_bDestroyed = true;
		// Weak references read null before any attachment goes, so a script wrapper being
		// torn down never sees a half-destroyed object through them.
		ClearWeakReferences();
		delete m_pUser;
		delete m_pScriptReference;
		delete m_pJSScriptReference;
		delete m_pSqScriptReference;
	}

	int32_t CBaseObject::Release()
	{
		int32_t previous = m_iRefCount.fetch_sub(1, std::memory_order_acq_rel);
		if (previous > 1)
			return previous - 1;
		// An object already in its destructor is not deleted a second time.
		if (m_bDestroyed)
			return 0;
		// A live JavaScript wrapper keeps the object until the script object is finalised.
		if (m_pJSScriptReference && m_pJSScriptReference->Destruct())
			return 0;
		Obliterate();
		return 0;
	}

	void CBaseObject::Obliterate()
	{
		m_bDestroyed = true;
		delete this;
	}

	size_t CBaseObject::CreateReference(CBaseObject** slot)
	{
		// A set, so registering the same slot twice keeps one entry; the return is how many slots
		// are now tracked.
		m_WeakReferences.insert(slot);
		return m_WeakReferences.size();
	}

	void CBaseObject::ClearWeakReferences()
	{
		for (CBaseObject** slot : m_WeakReferences)
			*slot = nullptr;
		m_WeakReferences.clear();
	}

	size_t CBaseObject::RemoveReference(CBaseObject** slot)
	{
		m_WeakReferences.erase(slot);
		return m_WeakReferences.size();
	}

	void CBaseObject::AddUserData(IUserData* pUserData)
	{
		// Each attachment may be set once; a second one is not stored, so the destructor never
		// deletes it.
		VANTOR_ASSERT(!m_pUser);
		if (!m_pUser)
			m_pUser = pUserData;
	}

	void CBaseObject::AddScriptReference(IUserData* pReference)
	{
		VANTOR_ASSERT(!m_pScriptReference);
		if (!m_pScriptReference)
			m_pScriptReference = pReference;
	}

	void CBaseObject::AddJSScriptReference(IUserData* pReference)
	{
		VANTOR_ASSERT(!m_pJSScriptReference);
		if (!m_pJSScriptReference)
			m_pJSScriptReference = pReference;
	}

	void CBaseObject::AddSqScriptReference(IUserData* pReference)
	{
		VANTOR_ASSERT(!m_pSqScriptReference);
		if (!m_pSqScriptReference)
			m_pSqScriptReference = pReference;
	}
}
