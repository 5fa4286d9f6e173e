#pragma once

// The game's element functions: the kinds' classes in the game namespace, the functions that
// create elements, spawnPlayer, fadeCamera and the element lists, with what their natives
// share: their user data is the game's element manager, and a member of a kind's class
// reaches the element as that kind.

#include <cstdint>

#include "HostBindings.h"
#include "Engine/Argument.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Server/OrdexServerManager.h"

namespace Vantor3D
{
	// The kinds' classes beneath elementClass in the game namespace (right after its World
	// class), the create functions there, spawnPlayer, fadeCamera and the element lists in the
	// root namespace, the kinds' members and the game's members of clientClass. Every element
	// the manager makes from then on has its kind's class.
	void RegisterElementKindBindings(ReflectedNamespace& global, ReflectedNamespace& game, COrdexServerManager& manager,
		ReflectedClass* pElementClass, ReflectedClass* pClientClass);

	inline COrdexServerManager* ManagerOf(void* pUser)
	{
		return static_cast<COrdexServerManager*>(pUser);
	}

	inline void AddResult(CNativeState* pState, int16_t value)
	{
		pState->m_RVal.AddNumber(static_cast<int32_t>(value));
	}
	inline void AddResult(CNativeState* pState, const CVector3D& value)
	{
		pState->m_RVal.AddVector3D(value);
	}
	inline void AddResult(CNativeState* pState, const CMatrix4x4& value)
	{
		pState->m_RVal.Append(Strong<CArgument>::Adopt(new CArgumentMatrix4x4(value)));
	}

	// Argument index of a call into value, whatever its type; false after the argument error.
	inline bool ReadArgument(CNativeState* pState, int index, bool& value)
	{
		return pState->CheckBoolean(index, value);
	}
	template<class T>
	inline bool ReadArgument(CNativeState* pState, int index, T& value)
	{
		return pState->CheckNumber(index, value);
	}
	inline bool ReadArgument(CNativeState* pState, int index, CVector3D& value)
	{
		return pState->CheckVector3D(index, value);
	}
	inline bool ReadArgument(CNativeState* pState, int index, CMatrix4x4& value)
	{
		return pState->CheckMatrix4x4(index, value);
	}

	// An optional argument: a missing one, null or undefined leaves value at its default.
	template<class T>
	bool ReadOptional(CNativeState* pState, int index, T& value)
	{
		CArgument* pArgument = pState->GetArgument(static_cast<size_t>(index));
		if (!pArgument || pArgument->GetType() == ARGUMENT_NIL || pArgument->GetType() == ARGUMENT_UNDEFINED)
			return true;
		return ReadArgument(pState, index, value);
	}

	// The element of kind T (type code Type) a member of the kind's class runs on; null after
	// the error.
	template<class T, int32_t Type>
	T* ThisKind(CNativeState* pState, void* pUser)
	{
		ReflectedClass* pClass = ManagerOf(pUser)->GetKindClass(Type);
		CBaseObject* pObject = nullptr;
		if (!pState->GetThis(pClass, &pObject))
			return nullptr;
		// The class names the kind; the cast makes sure an object of another kind given that
		// class by hand is never taken for one.
		T* pElement = dynamic_cast<T*>(pObject);
		if (!pElement)
			pState->Error("%s expected for 'this'", pClass ? pClass->GetName() : "Element");
		return pElement;
	}

	template<class T, int32_t Type, auto Getter>
	bool GetKindValue(CNativeState* pState, int, void* pUser)
	{
		T* pElement = ThisKind<T, Type>(pState, pUser);
		if (!pElement)
			return false;
		AddResult(pState, (pElement->*Getter)());
		return true;
	}

	// Reads the value as V and hands it to the setter.
	template<class T, int32_t Type, class V, auto Setter>
	bool SetKindValue(CNativeState* pState, int, void* pUser)
	{
		T* pElement = ThisKind<T, Type>(pState, pUser);
		V value{};
		if (!pElement || !ReadArgument(pState, 0, value))
			return false;
		(pElement->*Setter)(value);
		return true;
	}
}
