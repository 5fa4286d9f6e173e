#pragma once

#include <jsapi.h>

#include <memory>
#include <string>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CJSNativeLink;
	class CJSScripting;
	class CJSScriptingClass;
	class ReflectedClass;
	struct tJSClassRecord;

	// The wrapper record of one script object of a reflected class (an instance or a class's
	// prototype). The script object owns it: its finaliser deletes it. While the native
	// object it stands for has counted references, the script object is rooted.
	class CJSReferenceable
	{
	public:
		CJSReferenceable(CJSScripting* pEngine, JSObject* pObject, CBaseObject* pNative, CJSScriptingClass* pClass,
			bool notExtensible);
		~CJSReferenceable();
		CJSReferenceable(const CJSReferenceable&) = delete;
		CJSReferenceable& operator=(const CJSReferenceable&) = delete;

		// The record of one of our script objects, or null for any other object.
		static CJSReferenceable* FromObject(JSObject* pObject);

		CBaseObject* GetNative() const { return m_pNative; }
		CJSScriptingClass* GetClass() const { return m_pClass; }
		// The script object while it is alive; null once the collector found it dead.
		JSObject* GetObject() const { return m_Object.unbarrieredGet() ? m_Object.get() : nullptr; }
		bool IsNotExtensible() const { return m_bNotExtensible; }
		void SetNotExtensible(bool notExtensible) { m_bNotExtensible = notExtensible; }

		void Root();
		void Unroot();
		// Forgets the native object (it is gone, or it has been handed to a new wrapper).
		void DetachNative();
		// After a collection: false when the script object is about to be finalised.
		bool UpdateWeakPointer(JSTracer* pTracer);
		// The finaliser's part: a native object nothing else holds is handed to the engine,
		// which destroys it once the collection is over.
		void Finalise();

	private:
		friend class CJSNativeLink;
		friend class CJSScriptingClass;

		CJSScripting* m_pEngine;
		CBaseObject* m_pNative;
		CJSNativeLink* m_pLink = nullptr;
		std::unique_ptr<JS::PersistentRootedObject> m_pRoot;
		JS::Heap<JSObject*> m_Object;
		CJSScriptingClass* m_pClass;
		bool m_bNotExtensible;
	};

	// What a native object carries in its JavaScript slot: the way to its wrapper record.
	class CJSNativeLink : public IUserData
	{
	public:
		explicit CJSNativeLink(CJSReferenceable* pRecord) : m_pRecord(pRecord) {}
		~CJSNativeLink() override;

		CJSReferenceable* GetRecord() const { return m_pRecord; }
		// The native object's last reference went: the script object may now be collected,
		// and the native object waits for its finaliser.
		bool Destruct() override;

	private:
		friend class CJSReferenceable;

		CJSReferenceable* m_pRecord;
	};

	// The engine class of one reflected class (or of the root class "Referenceable"): its
	// JSClass, prototype and constructor, all in the home compartment.
	class CJSScriptingClass
	{
	public:
		CJSScriptingClass(CJSScripting* pEngine, ReflectedClass* pClass, const char* name);
		~CJSScriptingClass();
		CJSScriptingClass(const CJSScriptingClass&) = delete;
		CJSScriptingClass& operator=(const CJSScriptingClass&) = delete;

		// Creates the class under the parent prototype with its methods and properties; the
		// home realm must be entered.
		bool Initialise(JS::HandleObject parentPrototype);

		// A new script object for the native object, in the home realm; null on failure.
		JSObject* Wrap(CBaseObject* pNative);
		// Binds a fresh script object of this class to the native object.
		CJSReferenceable* Set(JS::HandleObject object, CBaseObject* pNative, bool notExtensible);

		ReflectedClass* GetReflectedClass() const { return m_pClass; }
		const JSClass* GetJSClass() const;
		const char* GetName() const;
		JSObject* GetPrototype() const { return m_pPrototype ? m_pPrototype->get() : nullptr; }
		JSObject* GetConstructor() const { return m_pConstructor ? m_pConstructor->get() : nullptr; }

		// The engine's data destructor for a reflected class's entry.
		static void Destroy(void** ppData);

	private:
		bool DefineMembers(JSContext* pContext, JS::HandleObject prototype);
		// Vec2 and Vec3 also read as arrays: x, y and z are elements 0, 1 and 2.
		bool DefineVectorIndexes(JSContext* pContext, JS::HandleObject prototype, const std::string& name,
			JS::HandleObject getter, JS::HandleObject setter);

		CJSScripting* m_pEngine;
		ReflectedClass* m_pClass; // null for "Referenceable"
		std::unique_ptr<tJSClassRecord> m_pRecord;
		std::unique_ptr<JS::PersistentRootedObject> m_pPrototype;
		std::unique_ptr<JS::PersistentRootedObject> m_pConstructor;
		CJSReferenceable* m_pPrototypeRecord = nullptr; // owned by the rooted prototype
	};
}
