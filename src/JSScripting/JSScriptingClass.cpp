/*
 * Binds reflected native classes to the script engine: each class gets its own JSClass, plus a
 * prototype and constructor made on a scratch object, and every script object of those classes
 * keeps a CJSReferenceable record in reserved slot 0 that its finaliser deletes. The native object
 * holds a CJSNativeLink back to that record. The record roots the script object while the native
 * has counted references, and the link's Destruct unroots it when the last one goes. Either side
 * may go first: the link's destructor detaches the record, and finalising the record deletes the
 * link if the native still carries it.
 */
#include "JSScripting/JSScriptingClass.h"

#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <jsfriendapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/Reflection.h"
#include "JSScripting/JSScripting.h"
#include "JSScripting/JSUtil.h"

namespace Vantor3D
{
	namespace
	{
		// Reserved slot 0 of every object of our classes holds its wrapper record.
		constexpr uint32_t kRecordSlot = 0;

		// Adding a property to a wrapper that is not extensible fails: scripts cannot hang
		// their own data on native objects or change the prototypes all resources share.
		bool MethodAddProperty(JSContext* pContext, JS::HandleObject object, JS::HandleId id, JS::HandleValue)
		{
			// Objects that are not of our classes, and wrappers that are extensible, accept any
			// property.
			CJSReferenceable* pRecord = CJSReferenceable::FromObject(object);
			if (!pRecord || !pRecord->IsNotExtensible())
				return true;
			// A symbol id is reported with this fixed text. For other ids, the string form
			// replaces it, and a failed string conversion returns its own pending exception
			// instead of this error.
			std::string name = "Symbol()";
			JS::RootedValue idValue(pContext);
			if (!id.isSymbol() && JS_IdToValue(pContext, id, &idValue) && !JSUtil::ToUTF8(pContext, idValue, name))
				return false;
			JS_ReportErrorUTF8(pContext, "can't define property \"%s\": Object is not extensible", name.c_str());
			return false;
		}

		void MethodFinalise(JS::GCContext*, JSObject* pObject)
		{
			// A slot that was never set holds no record, so there is nothing to finalise.
			if (auto* pRecord = JS::GetMaybePtrFromReservedSlot<CJSReferenceable>(pObject, kRecordSlot))
				pRecord->Finalise();
		}

		// The address of these ops marks an object as one of ours: every CJSScriptingClass has its
		// own JSClass, but all of them point here.
		constexpr JSClassOps kClassOps = {
			MethodAddProperty,
			nullptr,
			nullptr,
			nullptr,
			nullptr,
			nullptr,
			MethodFinalise,
			nullptr,
			nullptr,
			nullptr,
		};

		// Defines members on a prototype: methods and accessors cannot be replaced, since every
		// resource sees the same prototype.
		constexpr unsigned kMemberAttributes = JSPROP_READONLY | JSPROP_PERMANENT;
	}

	CJSReferenceable::CJSReferenceable(CJSScripting* pEngine, JSObject* pObject, CBaseObject* pNative,
		CJSScriptingClass* pClass, bool notExtensible)
		: m_pEngine(pEngine), m_pNative(pNative), m_Object(pObject), m_pClass(pClass), m_bNotExtensible(notExtensible)
	{
		// The engine's live set holds exactly the records that are constructed and not yet
		// deleted.
		m_pEngine->GetLiveRecords().insert(this);
	}

	CJSReferenceable::~CJSReferenceable()
	{
		m_pEngine->GetLiveRecords().erase(this);
	}

	CJSReferenceable* CJSReferenceable::FromObject(JSObject* pObject)
	{
		// The test compares cOps rather than the JSClass, because each reflected class has a
		// distinct JSClass.
		if (!pObject || JS::GetClass(pObject)->cOps != &kClassOps)
			return nullptr;
		return JS::GetMaybePtrFromReservedSlot<CJSReferenceable>(pObject, kRecordSlot);
	}

	void CJSReferenceable::Root()
	{
		// Rooting twice does nothing, and once a collection has cleared the weak pointer there is
		// nothing to root.
		if (!m_pRoot && m_Object.unbarrieredGet())
			m_pRoot = std::make_unique<JS::PersistentRootedObject>(m_pEngine->GetJSContext(), m_Object.unbarrieredGet());
	}

	void CJSReferenceable::Unroot()
	{
		m_pRoot.reset();
	}

	void CJSReferenceable::DetachNative()
	{
		// Both directions are cut, so a link that outlives this record never reaches it.
		if (m_pLink)
			m_pLink->m_pRecord = nullptr;
		m_pLink = nullptr;
		m_pNative = nullptr;
		Unroot();
	}

	bool CJSReferenceable::UpdateWeakPointer(JSTracer* pTracer)
	{
		return JS_UpdateWeakPointerAfterGC(pTracer, &m_Object);
	}

	void CJSReferenceable::Finalise()
	{
		if (CBaseObject* pNative = m_pNative)
		{
			// The link is saved first because DetachNative clears m_pLink.
			CJSNativeLink* pLink = m_pLink;
			DetachNative();
			// The link is taken from the native and deleted only if it is still this record's
			// link.
			if (pNative->GetJSScriptReference() == pLink)
				delete pNative->TakeJSScriptReference();
			// Destructors may call back into scripts, which the collector forbids: the native
			// object is destroyed after the collection, if nobody took it up meanwhile.
			if (pNative->GetRefCount() == 0)
				m_pEngine->DeferDestruction(pNative);
		}
		// The script object owns the record, so the record deletes itself as that object goes; no
		// caller may use it afterwards.
		delete this;
	}

	CJSNativeLink::~CJSNativeLink()
	{
		// The native object is going first: the script object stays, standing for nothing.
		if (m_pRecord)
			m_pRecord->DetachNative();
	}

	bool CJSNativeLink::Destruct()
	{
		// False once the record has let go of the link, for example after it was finalised.
		if (!m_pRecord)
			return false;
		// This only unroots: the record stays linked, so its later finaliser still finds the
		// native and can defer its destruction.
		m_pRecord->Unroot();
		return true;
	}

	CJSScriptingClass::CJSScriptingClass(CJSScripting* pEngine, ReflectedClass* pClass, const char* name)
		: m_pEngine(pEngine), m_pClass(pClass), m_pRecord(std::make_unique<tJSClassRecord>())
	{
		// snprintf cuts names longer than kMaximumName and always terminates the string; jsClass
		// points into this buffer, which is why the buffer lives in the long-lived record.
		snprintf(m_pRecord->name, sizeof(m_pRecord->name), "%s", name);
		// One reserved slot holds the record. Foreground finalisation makes Finalise run on the
		// main thread, where it can touch engine state.
		m_pRecord->jsClass = {m_pRecord->name, JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kClassOps,
			nullptr, nullptr, nullptr};
	}

	CJSScriptingClass::~CJSScriptingClass()
	{
		// The roots are released here, while the record goes to the engine, because objects of
		// this class may still be finalised later.
		m_pPrototype.reset();
		m_pConstructor.reset();
		m_pEngine->DeferClassRecord(std::move(m_pRecord));
	}

	const JSClass* CJSScriptingClass::GetJSClass() const
	{
		return &m_pRecord->jsClass;
	}

	const char* CJSScriptingClass::GetName() const
	{
		return m_pRecord->name;
	}

	void CJSScriptingClass::Destroy(void** ppData)
	{
		delete static_cast<CJSScriptingClass*>(*ppData);
		*ppData = nullptr;
	}

	bool CJSScriptingClass::Initialise(JS::HandleObject parentPrototype)
	{
		JSContext* pContext = m_pEngine->GetJSContext();
		// The class is created on a scratch object: environments get its constructor through
		// their own namespaces.
		JS::RootedObject scratch(pContext, JS_NewPlainObject(pContext));
		if (!scratch)
			return false;
		JS::RootedObject prototype(pContext,
			JS_InitClass(pContext, scratch, parentPrototype, GetJSClass(), JSUtil::MethodConstruct, 0, nullptr, nullptr,
				nullptr, nullptr));
		if (!prototype)
			return false;
		JS::RootedObject constructor(pContext, JS_GetConstructor(pContext, prototype));
		if (!constructor)
			return false;
		m_pPrototype = std::make_unique<JS::PersistentRootedObject>(pContext, prototype);
		m_pConstructor = std::make_unique<JS::PersistentRootedObject>(pContext, constructor);
		// The prototype owns its record like every object of the class.
		m_pPrototypeRecord = new CJSReferenceable(m_pEngine, prototype, nullptr, this, false);
		JS::SetReservedSlot(prototype, kRecordSlot, JS::PrivateValue(m_pPrototypeRecord));
		bool defined = DefineMembers(pContext, prototype);
		// This is set only after DefineMembers, because MethodAddProperty would reject the members
		// while they are being defined; it is set even when defining failed.
		m_pPrototypeRecord->SetNotExtensible(true);
		return defined;
	}

	bool CJSScriptingClass::DefineMembers(JSContext* pContext, JS::HandleObject prototype)
	{
		if (!m_pClass)
			return true;
		for (const auto& pMethod : m_pClass->GetFunctions())
		{
			JS::RootedObject function(pContext,
				JSUtil::NewNativeFunction(pContext, pMethod->function.GetName(), &pMethod->function, pMethod->pUser,
					m_pClass));
			if (!function ||
				!JS_DefineProperty(pContext, prototype, pMethod->function.GetName(), function, kMemberAttributes))
				return false;
		}
		for (const auto& pProperty : m_pClass->GetProperties())
		{
			// For example, a property "pos" gets accessors named "get pos" and "set pos".
			std::string getterName = "get " + pProperty->name;
			std::string setterName = "set " + pProperty->name;
			JS::RootedObject getter(pContext,
				JSUtil::NewNativeFunction(pContext, getterName.c_str(), &pProperty->getter, pProperty->pUser, m_pClass));
			JS::RootedObject setter(pContext);
			// A read-only property keeps a null setter, giving a getter-only accessor.
			if (!pProperty->IsReadOnly())
				setter =
					JSUtil::NewNativeFunction(pContext, setterName.c_str(), &pProperty->setter, pProperty->pUser, m_pClass);
			if (!getter || (!pProperty->IsReadOnly() && !setter))
				return false;
			if (!JS_DefineProperty(pContext, prototype, pProperty->name.c_str(), getter, setter, JSPROP_PERMANENT))
				return false;
			if (!DefineVectorIndexes(pContext, prototype, pProperty->name, getter, setter))
				return false;
		}
		return true;
	}

	bool CJSScriptingClass::DefineVectorIndexes(JSContext* pContext, JS::HandleObject prototype, const std::string& name,
		JS::HandleObject getter, JS::HandleObject setter)
	{
		const ReflectedNamespace& global = m_pEngine->GetScripting()->GetGlobal();
		// For example, Vector2D's "y" is also defined as "1"; "z" on Vector2D, and every property
		// of other classes, are skipped.
		const char* index = name == "x" ? "0" : name == "y" ? "1" : name == "z" ? "2" : nullptr;
		bool vector2D = m_pClass == global.m_pVector2DClass && name != "z";
		bool vector3D = m_pClass == global.m_pVector3DClass;
		if (!index || !(vector2D || vector3D))
			return true;
		return JS_DefineProperty(pContext, prototype, index, getter, setter, JSPROP_PERMANENT);
	}

	JSObject* CJSScriptingClass::Wrap(CBaseObject* pNative)
	{
		JSContext* pContext = m_pEngine->GetJSContext();
		JS::RootedObject prototype(pContext, GetPrototype());
		JS::RootedObject object(pContext, JS_NewObjectWithGivenProto(pContext, GetJSClass(), prototype));
		// Wrappers made here are always not extensible.
		if (!object || !Set(object, pNative, true))
			return nullptr;
		return object;
	}

	CJSReferenceable* CJSScriptingClass::Set(JS::HandleObject object, CBaseObject* pNative, bool notExtensible)
	{
		// The script object owns the record (its finaliser deletes it), the native object the link.
		auto* pRecord = new CJSReferenceable(m_pEngine, object, pNative, this, notExtensible);
		// The record is stored before the link, so the finaliser can find it from this point on.
		JS::SetReservedSlot(object, kRecordSlot, JS::PrivateValue(pRecord));
		pNative->AddJSScriptReference(pRecord->m_pLink = new CJSNativeLink(pRecord));
		// A native without counted references leaves its script object unrooted. Collecting that
		// object then finalises the record and may defer the native's destruction.
		if (pNative->GetRefCount() > 0)
			pRecord->Root();
		return pRecord;
	}
}
