#pragma once

#include "Collector.h"
#include "SharedState.h"
#include "Table.h"
#include "Value.h"
#include "Vector.h"

namespace Squirrel
{
	struct SClassMember
	{
		CValue value;
		CValue attributes;
	};

	// A class: members by name, each either a field (a default value copied into every
	// instance) or a class-level value (methods and statics, shared by all instances).
	class CClass : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_CLASS;

		// How a member is recorded in m_members: its kind in the low bits, its index above.
		enum EMemberKind
		{
			kField = 1,
			kMethod = 2,
			kStatic = 3,
		};
		static SQInteger EncodeMember(EMemberKind kind, size_t index) { return SQInteger(index) << 2 | kind; }
		static EMemberKind MemberKind(SQInteger member) { return EMemberKind(member & 3); }
		static size_t MemberIndex(SQInteger member) { return size_t(member >> 2); }

		explicit CClass(CSharedState* pShared);
		~CClass() override;
		static Ref<CClass> Create(CSharedState* pShared, CClass* pBase);
		SQObjectType Type() const override { return kType; }

		// The encoded member, or -1.
		SQInteger FindMember(const SQObject& key) const;
		bool Get(const SQObject& key, CValue& result) const;
		// Adds or replaces a member. False (nothing changed) when the class has instances and
		// the member would be a new field.
		bool NewSlot(const SQObject& key, const SQObject& value, bool bStatic);
		// The member's attributes slot, or null when there is no such member.
		CValue* Attributes(const SQObject& key);
		// Iteration over members by position, as for tables.
		SQInteger Next(SQInteger position, CValue& key, CValue& value) const;
		bool InstanceOf(const CClass* pClass) const;

		CClass* Base() const { return m_pBase; }
		CTable* Members() const { return m_pMembers; }
		const CValue& MetaMethod(int method) const { return m_metaMethods[method]; }
		const CValue& Constructor() const { return m_constructor; }
		size_t FieldCount() const { return m_fields.Size(); }
		SClassMember& Field(size_t i) { return m_fields[i]; }
		SClassMember& ClassValue(size_t i) { return m_methods[i]; }

		void Traverse(CCollector& collector) override;
		void Clear() override;
		void Destroy() override { m_pShared->Delete(this); }

		CValue m_attributes;
		SQUserPointer m_typeTag = nullptr;
		SQRELEASEHOOK m_releaseHook = nullptr;
		SQInteger m_udSize = 0;
		// Set when the first instance is created: fields can no longer be added.
		bool m_bLocked = false;

	private:
		void UpdateCaches(const SQObject& key, const SQObject& value);

		CClass* m_pBase = nullptr;
		CTable* m_pMembers = nullptr;
		CVector<SClassMember> m_fields;
		CVector<SClassMember> m_methods;
		CValue m_metaMethods[MT_COUNT];
		CValue m_constructor;
	};

	// An instance: one value per field of its class, a user pointer and optional bytes of
	// user data reserved after the values.
	class CInstance : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_INSTANCE;

		static Ref<CInstance> Create(CSharedState* pShared, CClass* pClass);
		CInstance(CSharedState* pShared, CClass* pClass);
		~CInstance() override;
		SQObjectType Type() const override { return kType; }

		Ref<CInstance> Clone() const;

		CClass* Class() const { return m_pClass; }
		bool Get(const SQObject& key, CValue& result) const;
		// Sets a field; false when the key names no field.
		bool Set(const SQObject& key, const SQObject& value);
		CValue& Field(size_t i) { return m_pFields[i]; }
		size_t FieldCount() const { return m_nFields; }
		bool InstanceOf(const CClass* pClass) const { return m_pClass->InstanceOf(pClass); }
		void* UserData() { return m_udSize ? reinterpret_cast<char*>(m_pFields + m_nFields) : nullptr; }
		SQInteger UserDataSize() const { return m_udSize; }

		void Traverse(CCollector& collector) override;
		void Clear() override;
		void Destroy() override;

		SQUserPointer m_userPointer = nullptr;
		SQRELEASEHOOK m_releaseHook = nullptr;

	private:
		static size_t SizeFor(size_t fields, SQInteger udSize);

		CClass* m_pClass;
		size_t m_nFields;
		SQInteger m_udSize;
		CValue* m_pFields;
	};
}
