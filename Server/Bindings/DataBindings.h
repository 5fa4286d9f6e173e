#pragma once

#include "Engine/NativeState.h"
#include "Engine/Reflection.h"

namespace Vantor3D
{
	// getData, setData, removeData and removeAllData of a class whose objects keep data shared
	// with the clients (clients and elements). This finds the object a method runs on, or
	// reports the error and gives null.
	template<class T, T* (*This)(CNativeState* pState, void* pUser)>
	struct tDataNatives
	{
		static void Register(ReflectedClass* pClass, void* pUser)
		{
			pClass->RegisterFunction("getData", "ts", Get, pUser);
			pClass->RegisterFunction("setData", "ts.|b", Set, pUser);
			pClass->RegisterFunction("removeData", "ts", Remove, pUser);
			pClass->RegisterFunction("removeAllData", "t", RemoveAll, pUser);
		}

		// The stored value, or undefined when the key has none.
		static bool Get(CNativeState* pState, int, void* pUser)
		{
			T* pObject = This(pState, pUser);
			const char* key = pObject ? pState->CheckString(0) : nullptr;
			if (!key)
				return false;
			if (CArgument* pValue = pObject->GetData(key))
				pState->m_RVal.Add(pValue);
			else
				pState->m_RVal.AddUndefined();
			return true;
		}

		// Null (or no value) removes the key; the clients hear of it unless the third argument
		// is false.
		static bool Set(CNativeState* pState, int, void* pUser)
		{
			T* pObject = This(pState, pUser);
			const char* key = pObject ? pState->CheckString(0) : nullptr;
			bool sync = true;
			if (!key || (pState->GetArgumentCount() > 2 && !pState->CheckBoolean(2, sync)))
				return false;
			if (!pObject->SetData(key, pState->GetArgument(1), sync))
				return pState->Error("data is not storable");
			return true;
		}

		// True when the key was there.
		static bool Remove(CNativeState* pState, int, void* pUser)
		{
			T* pObject = This(pState, pUser);
			const char* key = pObject ? pState->CheckString(0) : nullptr;
			if (!key)
				return false;
			pState->m_RVal.AddBoolean(pObject->RemoveData(key));
			return true;
		}

		static bool RemoveAll(CNativeState* pState, int, void* pUser)
		{
			T* pObject = This(pState, pUser);
			if (!pObject)
				return false;
			pObject->ClearData();
			return true;
		}
	};
}
