/*
 * Builds the records that expose native code to scripts. Namespaces own classes, functions,
 * properties and child namespaces, and classes own functions, properties, per-engine user data and
 * hooks. Property and hook lookups on a class walk up the base-class chain, so a derived class
 * inherits what it does not define itself. When a namespace creates a class, it recognises four
 * names and keeps those classes as the Stream, Matrix4x4, Vec2 and Vec3 classes that native
 * argument conversion uses. Reflection::Construct runs a constructor through a temporary native
 * state, and ToArgument turns objects of the value classes back into plain vector and matrix
 * values.
 */
#include "Engine/Reflection.h"

#include <cstring>

#include "Engine/Argument.h"
#include "Engine/Assert.h"
#include "Engine/NativeState.h"

namespace Vantor3D
{
	namespace
	{
		std::unique_ptr<ReflectedFunction> NewFunction(const ScriptFunction& function, void* pUser, bool obsolete)
		{
			// The obsolete flag comes first, then the function and its user pointer.
			return std::make_unique<ReflectedFunction>(ReflectedFunction{obsolete, function, pUser});
		}

		std::unique_ptr<ReflectedProperty> NewProperty(void* pUser, const char* name, uint8_t type, NativeHandler getter,
			NativeHandler setter, bool obsolete, const char* accessorSignature)
		{
			auto pProperty = std::make_unique<ReflectedProperty>();
			pProperty->obsolete = obsolete;
			// The getter and the optional setter are unnamed and share one signature: 't' for
			// class properties and empty for namespace ones.
			pProperty->getter = ScriptFunction("", accessorSignature, getter);
			if (setter)
				pProperty->setter = ScriptFunction("", accessorSignature, setter);
			// A null name becomes empty.
			pProperty->name = name ? name : "";
			pProperty->type = type;
			pProperty->pUser = pUser;
			return pProperty;
		}

		ReflectedProperty* FindIn(const std::vector<std::unique_ptr<ReflectedProperty>>& properties, const char* name)
		{
			for (const auto& pProperty : properties)
			{
				// A linear search by exact name, so the first match wins when names repeat.
				if (pProperty->name == name)
					return pProperty.get();
			}
			return nullptr;
		}

		template<class T>
		void RemoveOwned(std::vector<std::unique_ptr<T>>& members, const T* pMember)
		{
			// Erasing destroys the member; a pointer that is not found is ignored.
			for (auto it = members.begin(); it != members.end(); ++it)
			{
				if (it->get() == pMember)
				{
					members.erase(it);
					return;
				}
			}
		}

		template<class Member>
		const ReflectedHook* FindHook(const ReflectedClass* pClass, Member member)
		{
			// The first class up the chain with the hook set supplies it, so a derived hook hides
			// the base one.
			for (; pClass; pClass = pClass->GetBaseClass())
			{
				const ReflectedHook& hook = member(pClass);
				if (hook.function.IsSet())
					return &hook;
			}
			return nullptr;
		}
	}

	bool ScriptFunction::Call(CNativeState* pState, int argumentCount, void* pUser) const
	{
		if (m_pHandler)
			return m_pHandler(pState, argumentCount, pUser);
		// A function registered with no handler reports an error instead of being called.
		return pState->Error("Cannot call %s", m_Name.c_str());
	}

	void* ReflectedUserData::Get(uint32_t engineId) const
	{
		// A linear search of a fixed table; the first entry for an engine id wins.
		for (size_t i = 0; i < m_UserDataCount; ++i)
		{
			if (m_rgUserData[i].engineId == engineId)
				return m_rgUserData[i].pData;
		}
		return nullptr;
	}

	bool ReflectedUserData::Add(uint32_t engineId, Destructor destructor, void* pData)
	{
		VANTOR_ASSERT(m_UserDataCount < kMaximumEntries);
		// The table holds at most kMaximumEntries; when it is full the entry is refused and false
		// is returned.
		if (m_UserDataCount >= kMaximumEntries)
			return false;
		m_rgUserData[m_UserDataCount++] = {engineId, destructor, pData};
		return true;
	}

	void ReflectedUserData::Remove(uint32_t engineId)
	{
		for (size_t i = 0; i < m_UserDataCount; ++i)
		{
			if (m_rgUserData[i].engineId != engineId)
				continue;
			Entry entry = m_rgUserData[i];
			// The last entry fills the gap, so order is not kept. The destructor runs after the
			// entry has left the table, and it gets the address of a copy of the data pointer.
			m_rgUserData[i] = m_rgUserData[--m_UserDataCount];
			if (entry.destructor)
				entry.destructor(&entry.pData);
			return;
		}
	}

	void ReflectedUserData::Clear()
	{
		// Removing from the end lets each Remove find its entry at once, and each destructor runs.
		while (m_UserDataCount > 0)
			Remove(m_rgUserData[m_UserDataCount - 1].engineId);
	}

	ReflectedClass::ReflectedClass(const char* name, ReflectedClass* pBaseClass)
		: m_Name(name ? name : ""), m_pBaseClass(pBaseClass)
	{
	}

	bool ReflectedClass::IsA(const ReflectedClass* pClass) const
	{
		// A class counts as itself; a null pClass never matches.
		for (const ReflectedClass* pCurrent = this; pCurrent; pCurrent = pCurrent->m_pBaseClass)
		{
			if (pCurrent == pClass)
				return true;
		}
		return false;
	}

	void ReflectedClass::RegisterConstructor(const char* signature, NativeHandler handler, void* pUser)
	{
		// A second registration replaces the first; the constructor is named after the class.
		m_Constructor = {ScriptFunction(m_Name.c_str(), signature, handler), pUser};
	}

	void ReflectedClass::RegisterFunction(const char* name, const char* signature, NativeHandler handler, void* pUser,
		bool obsolete)
	{
		// Appended with no duplicate check, so registering a name twice keeps both.
		m_Functions.push_back(NewFunction(ScriptFunction(name, signature, handler), pUser, obsolete));
	}

	void ReflectedClass::AddProperty(void* pUser, const char* name, uint8_t type, NativeHandler getter,
		NativeHandler setter, bool obsolete)
	{
		m_Properties.push_back(NewProperty(pUser, name, type, getter, setter, obsolete, "t"));
	}

	void ReflectedClass::SetCloneHook(NativeHandler handler, void* pUser)
	{
		// In hook signatures 't' is the this argument, so clone and toString take nothing else and
		// move takes one more value.
		m_CloneHook = {ScriptFunction("clone", "t", handler), pUser};
	}

	void ReflectedClass::SetMoveHook(NativeHandler handler, void* pUser)
	{
		m_MoveHook = {ScriptFunction("move", "tx", handler), pUser};
	}

	void ReflectedClass::SetToStringHook(NativeHandler handler, void* pUser)
	{
		m_ToStringHook = {ScriptFunction("toString", "t", handler), pUser};
	}

	ReflectedProperty* ReflectedClass::FindProperty(const char* name) const
	{
		for (const ReflectedClass* pClass = this; pClass; pClass = pClass->m_pBaseClass)
		{
			if (ReflectedProperty* pProperty = FindIn(pClass->m_Properties, name))
				return pProperty;
		}
		return nullptr;
	}

	ReflectedProperty* ReflectedClass::GetProperty(const char* name) const
	{
		ReflectedProperty* pProperty = FindProperty(name);
		if (!pProperty)
		{
			// The message buffer is the size of the error text, so SetErrorText receives no more
			// than it keeps.
			char text[kMaximumErrorText + 1];
			snprintf(text, sizeof(text), "Property %s not found.", name);
			SetErrorText(text);
		}
		return pProperty;
	}

	const ReflectedHook* ReflectedClass::FindCloneHook() const
	{
		return FindHook(this, [](const ReflectedClass* p) -> const ReflectedHook& { return p->m_CloneHook; });
	}

	const ReflectedHook* ReflectedClass::FindMoveHook() const
	{
		return FindHook(this, [](const ReflectedClass* p) -> const ReflectedHook& { return p->m_MoveHook; });
	}

	const ReflectedHook* ReflectedClass::FindToStringHook() const
	{
		return FindHook(this, [](const ReflectedClass* p) -> const ReflectedHook& { return p->m_ToStringHook; });
	}

	void ReflectedClass::Clear()
	{
		// User data goes first, so its destructors run while the functions and properties still
		// exist.
		m_UserData.Clear();
		m_Functions.clear();
		m_Properties.clear();
	}

	ReflectedNamespace* ReflectedNamespace::AddNamespace(const char* name)
	{
		// Returns the existing child with that name, so adding a name twice yields one namespace.
		for (const auto& pChild : m_Namespaces)
		{
			if (pChild->m_Name == name)
				return pChild.get();
		}
		return m_Namespaces.emplace_back(std::make_unique<ReflectedNamespace>(name)).get();
	}

	void ReflectedNamespace::RegisterFunction(const char* name, const char* signature, NativeHandler handler, void* pUser,
		bool obsolete)
	{
		m_Functions.push_back(NewFunction(ScriptFunction(name, signature, handler), pUser, obsolete));
	}

	void ReflectedNamespace::RegisterFunction(const ScriptFunction* pFunction, void* pUser, bool obsolete)
	{
		m_Functions.push_back(NewFunction(*pFunction, pUser, obsolete));
	}

	void ReflectedNamespace::AddProperty(void* pUser, const char* name, uint8_t type, NativeHandler getter,
		NativeHandler setter, bool obsolete)
	{
		m_Properties.push_back(NewProperty(pUser, name, type, getter, setter, obsolete, ""));
	}

	ReflectedClass* ReflectedNamespace::NewClass(const char* name, ReflectedClass* pBaseClass)
	{
		ReflectedClass* pClass = m_Classes.emplace_back(std::make_unique<ReflectedClass>(name, pBaseClass)).get();
		// A later class with one of these names replaces the earlier one as the recognised class.
		if (strcmp(pClass->GetName(), "Stream") == 0)
			m_pStreamClass = pClass;
		else if (strcmp(pClass->GetName(), "Matrix4x4") == 0)
			m_pMatrix4x4Class = pClass;
		else if (strcmp(pClass->GetName(), "Vec2") == 0)
			m_pVector2DClass = pClass;
		else if (strcmp(pClass->GetName(), "Vec3") == 0)
			m_pVector3DClass = pClass;
		return pClass;
	}

	ReflectedProperty* ReflectedNamespace::FindProperty(const char* name) const
	{
		return FindIn(m_Properties, name);
	}

	void ReflectedNamespace::Clear()
	{
		// Classes first: their engine data may still refer to the functions' records.
		for (const auto& pClass : m_Classes)
			pClass->Clear();
		m_Classes.clear();
		m_Functions.clear();
		m_Properties.clear();
		m_Namespaces.clear();
		// The recognised classes were destroyed above, so their pointers are reset.
		m_pStreamClass = nullptr;
		m_pMatrix4x4Class = nullptr;
		m_pVector2DClass = nullptr;
		m_pVector3DClass = nullptr;
	}

	namespace Reflection
	{
		int GetRequiredArgumentCount(const char* signature)
		{
			int count = 0;
			// Counts signature characters before the first '|' or '*', skipping 't': "tff|f" gives
			// 2, and a null signature gives 0.
			for (const char* p = signature; p && *p && *p != '|' && *p != '*'; ++p)
			{
				if (*p != 't')
					++count;
			}
			return count;
		}

		Strong<CBaseObject> Construct(CReflectionRoot* pScripting, ReflectedClass* pClass)
		{
			CArgumentArray arguments;
			// A throwaway state with no arguments; its errors land in the shared error text, which
			// callers read afterwards.
			CNativeState state(pScripting, nullptr, &arguments);
			if (!pClass->HasConstructor())
			{
				state.Error("Class is not constructable");
				return nullptr;
			}
			const ReflectedHook& constructor = pClass->GetConstructor();
			// The constructor is called with zero arguments, and its first return value must be a
			// non-null object.
			if (!constructor.function.Call(&state, 0, constructor.pUser))
				return nullptr;
			CArgument* pResult = state.m_RVal.Get(0);
			if (!pResult)
			{
				state.Error("Constructor didn't return anything");
				return nullptr;
			}
			if (!pResult->IsObject())
			{
				state.Error("Constructor didn't return object");
				return nullptr;
			}
			CBaseObject* pObject = static_cast<CArgumentObject*>(pResult)->GetObject();
			if (!pObject)
			{
				state.Error("Constructor returned null");
				return nullptr;
			}
			return pObject;
		}

		Strong<CArgument> ToArgument(CBaseObject* pObject, CReflectionRoot* pScripting)
		{
			ReflectedClass* pClass = pObject->GetReflectedClass();
			ReflectedNamespace& global = pScripting->GetGlobal();
			// Matrix is tested before Vec3 and Vec2; objects of other classes convert through
			// their own CreateArgument.
			if (pClass && global.m_pMatrix4x4Class && pClass->IsA(global.m_pMatrix4x4Class))
			{
				const CMatrix4x4& value = static_cast<CObjectValue<CMatrix4x4>*>(pObject)->m_Value;
				return Strong<CArgument>::Adopt(new CArgumentMatrix4x4(value));
			}
			if (pClass && global.m_pVector3DClass && pClass->IsA(global.m_pVector3DClass))
			{
				const CVector3D& value = static_cast<CObjectValue<CVector3D>*>(pObject)->m_Value;
				return Strong<CArgument>::Adopt(new CArgumentVector3D(value));
			}
			if (pClass && global.m_pVector2DClass && pClass->IsA(global.m_pVector2DClass))
			{
				const CVector2D& value = static_cast<CObjectValue<CVector2D>*>(pObject)->m_Value;
				return Strong<CArgument>::Adopt(new CArgumentVector2D(value));
			}
			return Strong<CArgument>::Adopt(pObject->CreateArgument());
		}
	}

	void ReflectedClass::Remove(const ReflectedFunction* pFunction)
	{
		// Destroys the record if this class owns it, so no pointer to it may be used afterwards.
		RemoveOwned(m_Functions, pFunction);
	}

	void ReflectedClass::Remove(const ReflectedProperty* pProperty)
	{
		RemoveOwned(m_Properties, pProperty);
	}

	void ReflectedNamespace::Remove(const ReflectedFunction* pFunction)
	{
		RemoveOwned(m_Functions, pFunction);
	}

	void ReflectedNamespace::Remove(const ReflectedProperty* pProperty)
	{
		RemoveOwned(m_Properties, pProperty);
	}

	void ReflectedNamespace::Remove(const ReflectedClass* pClass)
	{
		// Destroys the class if this namespace owns it; a recognised-class pointer is not reset
		// here.
		RemoveOwned(m_Classes, pClass);
	}
}
