#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CArgument;
	class CNativeState;

	// Every native has this one shape; it reads its arguments from the state, adds its results
	// there and returns false (through CNativeState::Error) when it fails.
	using NativeHandler = bool (*)(CNativeState* pState, int argumentCount, void* pUser);

	// One callable entry of the script interface: a name, the signature string documenting its
	// arguments, and the native that runs it.
	class ScriptFunction
	{
	public:
		ScriptFunction() = default;
		ScriptFunction(const char* name, const char* signature, NativeHandler handler)
			: m_Name(name ? name : ""), m_Signature(signature ? signature : ""), m_pHandler(handler)
		{
		}

		// Runs the native; without one it fails with "Cannot call <name>".
		bool Call(CNativeState* pState, int argumentCount, void* pUser) const;

		const char* GetName() const { return m_Name.c_str(); }
		const char* GetSignature() const { return m_Signature.c_str(); }
		NativeHandler GetHandler() const { return m_pHandler; }
		bool IsSet() const { return m_pHandler != nullptr; }

	private:
		std::string m_Name;
		std::string m_Signature;
		NativeHandler m_pHandler = nullptr;
	};

	// A function of a namespace or a method of a class.
	struct ReflectedFunction
	{
		bool obsolete = false; // shown only in the documentation
		ScriptFunction function;
		void* pUser = nullptr; // handed to the native on every call
	};

	// A property: a getter and, unless it is read-only, a setter.
	struct ReflectedProperty
	{
		bool obsolete = false;
		ScriptFunction getter;
		ScriptFunction setter;
		std::string name;
		uint8_t type = 0; // an argument type code, descriptive only
		void* pUser = nullptr;

		bool IsReadOnly() const { return !setter.IsSet(); }
	};

	// A clone, move or to-string hook of a class.
	struct ReflectedHook
	{
		ScriptFunction function;
		void* pUser = nullptr;
	};

	// Each script engine keeps its own object for a class here, under its engine id.
	class ReflectedUserData
	{
	public:
		using Destructor = void (*)(void** ppData);
		static constexpr size_t kMaximumEntries = 16;

		ReflectedUserData() = default;
		ReflectedUserData(const ReflectedUserData&) = delete;
		ReflectedUserData& operator=(const ReflectedUserData&) = delete;
		~ReflectedUserData() { Clear(); }

		// The engine's data, or null.
		void* Get(uint32_t engineId) const;
		// Stores the engine's data; a 17th entry is a programming error and is not stored.
		bool Add(uint32_t engineId, Destructor destructor, void* pData);
		// Runs the destructor of the engine's entry and forgets it.
		void Remove(uint32_t engineId);
		// Runs every destructor.
		void Clear();

	private:
		struct Entry
		{
			uint32_t engineId;
			Destructor destructor;
			void* pData;
		};

		size_t m_UserDataCount = 0;
		Entry m_rgUserData[kMaximumEntries] = {};
	};

	// A class of the script interface. Classes form single-inheritance chains through their
	// base pointers; their namespace owns them.
	class ReflectedClass
	{
	public:
		ReflectedClass(const char* name, ReflectedClass* pBaseClass);
		ReflectedClass(const ReflectedClass&) = delete;
		ReflectedClass& operator=(const ReflectedClass&) = delete;
		~ReflectedClass() { Clear(); }

		const char* GetName() const { return m_Name.c_str(); }
		ReflectedClass* GetBaseClass() const { return m_pBaseClass; }

		// True when this class is pClass or derives from it.
		bool IsA(const ReflectedClass* pClass) const;

		void RegisterConstructor(const char* signature, NativeHandler handler, void* pUser = nullptr);
		void RegisterFunction(const char* name, const char* signature, NativeHandler handler, void* pUser = nullptr,
			bool obsolete = false);
		void AddProperty(void* pUser, const char* name, uint8_t type, NativeHandler getter, NativeHandler setter,
			bool obsolete = false);
		void SetCloneHook(NativeHandler handler, void* pUser = nullptr);
		void SetMoveHook(NativeHandler handler, void* pUser = nullptr);
		void SetToStringHook(NativeHandler handler, void* pUser = nullptr);

		// Searches this class, then each base class; sets the error text "Property %s not
		// found." when none has it.
		ReflectedProperty* GetProperty(const char* name) const;
		// The same search without touching the error text.
		ReflectedProperty* FindProperty(const char* name) const;
		// The hook of this class or the nearest base class that has one, or null.
		const ReflectedHook* FindCloneHook() const;
		const ReflectedHook* FindMoveHook() const;
		const ReflectedHook* FindToStringHook() const;

		bool HasConstructor() const { return m_Constructor.function.IsSet(); }
		const ReflectedHook& GetConstructor() const { return m_Constructor; }
		const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const { return m_Functions; }
		const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const { return m_Properties; }

		ReflectedUserData& GetUserData() { return m_UserData; }

		// Deletes the members and every engine's data.
		void Clear();
		// Deletes one member; a pointer the class does not hold is ignored. Only before the
		// engines have built their classes: they bind to the members' addresses.
		void Remove(const ReflectedFunction* pFunction);
		void Remove(const ReflectedProperty* pProperty);

	private:
		ReflectedUserData m_UserData;
		std::string m_Name;
		ReflectedClass* m_pBaseClass; // null for a root class
		ReflectedHook m_Constructor;
		ReflectedHook m_CloneHook;
		ReflectedHook m_MoveHook;
		ReflectedHook m_ToStringHook;
		// Held through pointers: the script engines bind to their addresses.
		std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
		std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
	};

	// A namespace of the script interface: functions, properties, classes and child namespaces.
	class ReflectedNamespace
	{
	public:
		explicit ReflectedNamespace(const char* name) : m_Name(name ? name : "") {}
		ReflectedNamespace(const ReflectedNamespace&) = delete;
		ReflectedNamespace& operator=(const ReflectedNamespace&) = delete;
		~ReflectedNamespace() { Clear(); }

		const char* GetName() const { return m_Name.c_str(); }
		// A second name under which the bindings expose the same namespace; empty for none.
		const char* GetAlias() const { return m_Alias.c_str(); }
		bool HasAlias() const { return !m_Alias.empty(); }
		void SetAlias(const char* alias) { m_Alias = alias ? alias : ""; }

		// The child namespace of that name, created when absent.
		ReflectedNamespace* AddNamespace(const char* name);
		void RegisterFunction(const char* name, const char* signature, NativeHandler handler, void* pUser = nullptr,
			bool obsolete = false);
		void RegisterFunction(const ScriptFunction* pFunction, void* pUser, bool obsolete);
		// A null setter makes the property read-only.
		void AddProperty(void* pUser, const char* name, uint8_t type, NativeHandler getter, NativeHandler setter,
			bool obsolete = false);
		// A new class; the well-known names "Stream", "Matrix4x4", "Vec2" and "Vec3" are
		// remembered for the argument checks and conversions.
		ReflectedClass* NewClass(const char* name, ReflectedClass* pBaseClass = nullptr);

		ReflectedProperty* FindProperty(const char* name) const;

		const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const { return m_Functions; }
		const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const { return m_Properties; }
		const std::vector<std::unique_ptr<ReflectedClass>>& GetClasses() const { return m_Classes; }
		const std::vector<std::unique_ptr<ReflectedNamespace>>& GetNamespaces() const { return m_Namespaces; }

		// Calls visit for every class of this namespace and, recursively, of its children.
		template<class Visitor>
		bool VisitClasses(Visitor&& visit) const
		{
			for (const auto& pClass : m_Classes)
			{
				if (!visit(pClass.get()))
					return false;
			}
			for (const auto& pChild : m_Namespaces)
			{
				if (!pChild->VisitClasses(visit))
					return false;
			}
			return true;
		}

		// Deletes everything: classes (with every engine's data), functions, properties and
		// child namespaces.
		void Clear();
		// Deletes one member; a pointer the namespace does not hold is ignored. Only before the
		// engines have built their classes: they bind to the members' addresses.
		void Remove(const ReflectedFunction* pFunction);
		void Remove(const ReflectedProperty* pProperty);
		void Remove(const ReflectedClass* pClass);

		ReflectedClass* m_pStreamClass = nullptr;
		ReflectedClass* m_pMatrix4x4Class = nullptr;
		ReflectedClass* m_pVector2DClass = nullptr;
		ReflectedClass* m_pVector3DClass = nullptr;

	private:
		std::string m_Name;
		std::string m_Alias;
		std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
		std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
		std::vector<std::unique_ptr<ReflectedClass>> m_Classes;
		std::vector<std::unique_ptr<ReflectedNamespace>> m_Namespaces;
	};

	// The root of the reflected script interface as native calls reach it: the root namespace
	// with its well-known classes, and the class of script functions. The scripting host is
	// one; the engine's natives need no more of it than this.
	class CReflectionRoot
	{
	public:
		ReflectedNamespace& GetGlobal() { return m_Global; }
		ReflectedClass* GetFunctionClass() const { return m_pFunctionClass; }

	protected:
		CReflectionRoot() = default;
		~CReflectionRoot() = default;

		ReflectedNamespace m_Global{"global"};
		ReflectedClass* m_pFunctionClass = nullptr;
	};

	namespace Reflection
	{
		// The number of arguments a signature requires: its letters before the first '|' or
		// '*', not counting 't'.
		int GetRequiredArgumentCount(const char* signature);

		// Creates an instance from native code by running the class's constructor with no
		// arguments; null with the error text set when that fails.
		Strong<CBaseObject> Construct(CReflectionRoot* pScripting, ReflectedClass* pClass);

		// The argument value a script object stands for: maths objects by value, every other
		// object as itself.
		Strong<CArgument> ToArgument(CBaseObject* pObject, CReflectionRoot* pScripting);
	}
}
