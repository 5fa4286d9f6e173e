/*
 * Script classes and their instances. A class keeps a member table that maps each key to an
 * integer encoding a kind (field, method or static) and an index into its field or method list. An
 * instance copies the field defaults into storage allocated right after the object, followed by
 * optional zeroed user data. Creating an instance locks the class against new fields, because each
 * instance was allocated with a fixed number of slots. A derived class starts from a clone of the
 * base's member table and copies of its lists, metamethods, constructor and hooks.
 */
#include "Class.h"

#include "Function.h"

namespace Squirrel
{
	CClass::CClass(CSharedState* pShared)
		: CCollectable(pShared), m_fields(&pShared->Memory()), m_methods(&pShared->Memory())
	{
	}

	CClass::~CClass()
	{
		if (m_pMembers)
			ReleaseObject(m_pMembers);
		if (m_pBase)
			ReleaseObject(m_pBase);
	}

	Ref<CClass> CClass::Create(CSharedState* pShared, CClass* pBase)
	{
		Ref<CClass> pClass(pShared->New<CClass>());
		// The derived class gets its own copy of the base's member table, so members added later
		// to either class do not appear in the other. The copied indices stay valid because the
		// field and method lists are copied in the same order.
		Ref<CTable> pMembers = pBase ? pBase->m_pMembers->Clone() : CTable::Create(pShared);
		pClass->m_pMembers = pMembers.Get();
		AddRefObject(pClass->m_pMembers);
		if (pBase)
		{
			pClass->m_pBase = pBase;
			AddRefObject(pBase);
			for (const SClassMember& member : pBase->m_fields)
				pClass->m_fields.Push(member);
			for (const SClassMember& member : pBase->m_methods)
				pClass->m_methods.Push(member);
			for (int i = 0; i < MT_COUNT; ++i)
				pClass->m_metaMethods[i] = pBase->m_metaMethods[i];
			pClass->m_constructor = pBase->m_constructor;
			pClass->m_udSize = pBase->m_udSize;
			pClass->m_releaseHook = pBase->m_releaseHook;
		}
		return pClass;
	}

	SQInteger CClass::FindMember(const SQObject& key) const
	{
		CValue* pMember = m_pMembers->Find(key);
		// Member table values are encoded integers; a negative result tells callers the key is not
		// a member.
		return pMember ? pMember->Integer() : -1;
	}

	bool CClass::Get(const SQObject& key, CValue& result) const
	{
		SQInteger member = FindMember(key);
		if (member < 0)
			return false;
		// For a field this gives the class's default value; each instance's own value lives in the
		// instance.
		if (MemberKind(member) == kField)
			result = m_fields[MemberIndex(member)].value;
		else
			result = m_methods[MemberIndex(member)].value;
		return true;
	}

	bool CClass::NewSlot(const SQObject& key, const SQObject& value, bool bStatic)
	{
		bool bFunction = value.type == OT_CLOSURE || value.type == OT_NATIVECLOSURE;
		if (value.type == OT_CLOSURE)
		{
			// 'base' in a method names the base of the class the method was added to.
			CClosure* pClosure = static_cast<CClosure*>(RefOf(value));
			if (!pClosure->m_base)
				pClosure->m_base.Reset(m_pBase);
		}
		// Functions and statics live in the class; other values are fields of each instance.
		bool bClassValue = bStatic || bFunction;
		SQInteger member = FindMember(key);
		if (member >= 0)
		{
			EMemberKind kind = MemberKind(member);
			size_t index = MemberIndex(member);
			// Changing an existing field's default is refused once the class is locked.
			if (kind == kField && !bClassValue)
			{
				if (m_bLocked)
					return false;
				m_fields[index].value = value;
				UpdateCaches(key, value);
				return true;
			}
			// A non-field member is overwritten in place when the new value also belongs to the
			// class, or when the member is static, so assigning a plain value to a static keeps it
			// a class value. Marking a method static re-encodes its table entry with the same
			// index.
			if (kind != kField && (bClassValue || kind == kStatic))
			{
				m_methods[index].value = value;
				if (bStatic && kind != kStatic)
					m_pMembers->NewSlot(key, CValue::Integer(EncodeMember(kStatic, index)));
				UpdateCaches(key, value);
				return true;
			}
		}
		// A new member, or one that changes between field and class value.
		if (bClassValue)
		{
			// When a member changes kind, its old list entry stays in place, and the table entry
			// now points at the new one.
			m_methods.Emplace();
			m_methods.Back().value = value;
			m_pMembers->NewSlot(key, CValue::Integer(EncodeMember(bStatic ? kStatic : kMethod, m_methods.Size() - 1)));
		}
		else
		{
			// Instances already made have no room for another field.
			if (m_bLocked)
				return false;
			m_fields.Emplace();
			m_fields.Back().value = value;
			m_pMembers->NewSlot(key, CValue::Integer(EncodeMember(kField, m_fields.Size() - 1)));
		}
		UpdateCaches(key, value);
		return true;
	}

	// This keeps the cached constructor and metamethods in step with the members. Names are
	// compared by pointer identity with the shared state's names, and only names starting with '_'
	// and at least two characters long are searched.
	void CClass::UpdateCaches(const SQObject& key, const SQObject& value)
	{
		if (key.type != OT_STRING)
			return;
		CString* pName = static_cast<CString*>(RefOf(key));
		if (pName == m_pShared->m_constructorName.String())
		{
			m_constructor = value;
			return;
		}
		if (pName->Length() < 2 || pName->Chars()[0] != '_')
			return;
		for (int i = 0; i < MT_COUNT; ++i)
		{
			if (m_pShared->m_metaNames[i].String() == pName)
			{
				m_metaMethods[i] = value;
				return;
			}
		}
	}

	CValue* CClass::Attributes(const SQObject& key)
	{
		SQInteger member = FindMember(key);
		if (member < 0)
			return nullptr;
		if (MemberKind(member) == kField)
			return &m_fields[MemberIndex(member)].attributes;
		return &m_methods[MemberIndex(member)].attributes;
	}

	SQInteger CClass::Next(SQInteger position, CValue& key, CValue& value) const
	{
		CValue member;
		// The table holds only the encoded member, so the real value is looked up through Get.
		SQInteger next = m_pMembers->Next(position, key, member);
		if (next >= 0)
			Get(key, value);
		return next;
	}

	bool CClass::InstanceOf(const CClass* pClass) const
	{
		// The walk goes up the base chain, so a class counts as an instance of itself.
		for (const CClass* p = this; p; p = p->m_pBase)
		{
			if (p == pClass)
				return true;
		}
		return false;
	}

	void CClass::Traverse(CCollector& collector)
	{
		collector.Visit(m_pBase);
		collector.Visit(m_pMembers);
		for (const SClassMember& member : m_fields)
		{
			collector.Visit(member.value);
			collector.Visit(member.attributes);
		}
		for (const SClassMember& member : m_methods)
		{
			collector.Visit(member.value);
			collector.Visit(member.attributes);
		}
		for (const CValue& v : m_metaMethods)
			collector.Visit(v);
		collector.Visit(m_constructor);
		collector.Visit(m_attributes);
	}

	void CClass::Clear()
	{
		m_fields.Release();
		m_methods.Release();
		for (CValue& v : m_metaMethods)
			v.SetNull();
		m_constructor.SetNull();
		m_attributes.SetNull();
		// The base is released and detached, so the destructor does not release it a second time;
		// the member table is emptied but kept.
		if (CClass* pBase = std::exchange(m_pBase, nullptr))
			ReleaseObject(pBase);
		if (m_pMembers)
			m_pMembers->ClearSlots();
	}

	size_t CInstance::SizeFor(size_t fields, SQInteger udSize)
	{
		// An instance with 2 fields and 8 bytes of user data takes sizeof(CInstance) + 2 *
		// sizeof(CValue) + 8 bytes in one block.
		return sizeof(CInstance) + fields * sizeof(CValue) + size_t(udSize);
	}

	CInstance::CInstance(CSharedState* pShared, CClass* pClass)
		: CCollectable(pShared), m_releaseHook(pClass->m_releaseHook), m_pClass(pClass), m_nFields(pClass->FieldCount()),
		  m_udSize(pClass->m_udSize)
	{
		AddRefObject(pClass);
		// The fields are placement-constructed from the class defaults in the bytes just past the
		// object.
		m_pFields = reinterpret_cast<CValue*>(this + 1);
		for (size_t i = 0; i < m_nFields; ++i)
			new (m_pFields + i) CValue(pClass->Field(i).value);
		if (m_udSize)
		{
			m_userPointer = UserData();
			// The user data is zeroed before any host code sees it.
			memset(m_userPointer, 0, size_t(m_udSize));
		}
	}

	CInstance::~CInstance()
	{
		// The host's hook sees the instance's user pointer once, as the instance goes.
		if (m_releaseHook)
			m_releaseHook(m_userPointer, m_udSize);
		for (size_t i = 0; i < m_nFields; ++i)
			m_pFields[i].~CValue();
		ReleaseObject(m_pClass);
	}

	Ref<CInstance> CInstance::Create(CSharedState* pShared, CClass* pClass)
	{
		void* pBlock = pShared->Memory().Allocate(SizeFor(pClass->FieldCount(), pClass->m_udSize));
		// The class is locked before the instance is constructed, because from here on the field
		// count each instance was allocated with must not change.
		pClass->m_bLocked = true;
		return Ref<CInstance>(new (pBlock) CInstance(pShared, pClass));
	}

	Ref<CInstance> CInstance::Clone() const
	{
		Ref<CInstance> pClone(Create(m_pShared, m_pClass));
		for (size_t i = 0; i < m_nFields && i < pClone->m_nFields; ++i)
			pClone->m_pFields[i] = m_pFields[i];
		return pClone;
	}

	bool CInstance::Get(const SQObject& key, CValue& result) const
	{
		SQInteger member = m_pClass->FindMember(key);
		if (member < 0)
			return false;
		if (CClass::MemberKind(member) == CClass::kField)
			result = m_pFields[CClass::MemberIndex(member)];
		else
			result = m_pClass->ClassValue(CClass::MemberIndex(member)).value;
		return true;
	}

	bool CInstance::Set(const SQObject& key, const SQObject& value)
	{
		SQInteger member = m_pClass->FindMember(key);
		if (member < 0 || CClass::MemberKind(member) != CClass::kField)
			return false;
		size_t index = CClass::MemberIndex(member);
		if (index >= m_nFields)
			return false;
		m_pFields[index] = value;
		return true;
	}

	void CInstance::Traverse(CCollector& collector)
	{
		collector.Visit(m_pClass);
		for (size_t i = 0; i < m_nFields; ++i)
			collector.Visit(m_pFields[i]);
	}

	void CInstance::Clear()
	{
		for (size_t i = 0; i < m_nFields; ++i)
			m_pFields[i].SetNull();
	}

	void CInstance::Destroy()
	{
		CSharedState* pShared = m_pShared;
		// The size is computed before the destructor runs, since it reads the object's fields; the
		// memory is freed with the same size it was allocated with.
		size_t size = SizeFor(m_nFields, m_udSize);
		this->~CInstance();
		pShared->Memory().Free(this, size);
	}
}
