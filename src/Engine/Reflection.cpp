#include "Engine/Reflection.h"

namespace Vantor3D
{
	ReflectedClass::ReflectedClass(const char* name, ReflectedClass* pBaseClass)
		: m_Name(name ? name : ""), m_pBaseClass(pBaseClass)
	{
	}

	bool ReflectedClass::IsA(const ReflectedClass* pClass) const
	{
		for (const ReflectedClass* pCurrent = this; pCurrent; pCurrent = pCurrent->m_pBaseClass)
		{
			if (pCurrent == pClass)
				return true;
		}
		return false;
	}
}
