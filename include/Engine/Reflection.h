#pragma once

#include <string>

namespace Vantor3D
{
	// A class of the reflected script interface. Classes form single-inheritance chains
	// through their base pointers; the registration code owns them.
	class ReflectedClass
	{
	public:
		ReflectedClass(const char* name, ReflectedClass* pBaseClass);
		ReflectedClass(const ReflectedClass&) = delete;
		ReflectedClass& operator=(const ReflectedClass&) = delete;

		const char* GetName() const { return m_Name.c_str(); }
		ReflectedClass* GetBaseClass() const { return m_pBaseClass; }

		// True when this class is pClass or derives from it.
		bool IsA(const ReflectedClass* pClass) const;

	private:
		std::string m_Name;
		ReflectedClass* m_pBaseClass; // null for a root class
	};
}
