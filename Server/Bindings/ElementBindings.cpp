/*
 * Builds the script-facing Element and NetObjectFlags classes and registers the global functions
 * that find, register and destroy elements, plus the Client class's player members. Almost every
 * native gets the server as its user data and uses it to reach the element class, the client class
 * and the net object manager. The exception is the flag properties, whose user data is the
 * NetObjectFlags class itself. Each native resolves its `this` or arguments first and returns
 * false when that fails, before touching any element. Reading `netFlags` creates a CNetObjectFlags
 * wrapper, and its boolean properties read and write bits on the wrapped element.
 */
#include "ElementBindings.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "DataBindings.h"
#include "HostBindings.h"
#include "Server/BaseServer.h"

namespace Vantor3D
{
	namespace
	{
		// The replication flags of one element as a script object; it keeps the element alive
		// while a script holds it.
		class CNetObjectFlags : public CBaseObject
		{
		public:
			// Tags the wrapper with the class it was registered under, so `this` checks against
			// NetObjectFlags accept it.
			CNetObjectFlags(ReflectedClass* pClass, CNetObject* pElement) : m_pElement(pElement)
			{
				SetReflectedClass(pClass);
			}

			CNetObject* GetElement() const { return m_pElement; }

		private:
			// The strong reference is what keeps the element alive for as long as a script holds
			// the wrapper.
			Strong<CNetObject> m_pElement;
		};

		struct tFlagProperty
		{
			const char* name;
			eNetObjectFlags flag;
		};

		// Each entry becomes one boolean property on NetObjectFlags. Only flags present in
		// CNetObject::kScriptWritableFlags get a setter; the rest are read-only.
		constexpr tFlagProperty kFlagProperties[] = {
			{"registered", NETOBJECT_REGISTERED},
			{"deleting", NETOBJECT_DELETING},
			{"onAllDimensions", NETOBJECT_ON_ALL_DIMENSIONS},
			{"forcedSyncer", NETOBJECT_FORCED_SYNCER},
			{"findSyncer", NETOBJECT_FIND_SYNCER},
			{"sendSync", NETOBJECT_SEND_SYNC},
			{"distanceStreaming", NETOBJECT_DISTANCE_STREAMING},
			{"alwaysExistForSyncer", NETOBJECT_ALWAYS_EXIST_FOR_SYNCER},
			{"defaultExistance", NETOBJECT_DEFAULT_EXISTANCE},
			{"transient", NETOBJECT_TRANSIENT},
			{"onlySyncIfDetached", NETOBJECT_ONLY_SYNC_IF_DETACHED},
			{"networked", NETOBJECT_NETWORKED},
		};

		// Resolves `this` against the Element class reached through the server in pUser. The
		// result is null when `this` is not an Element, and every caller then returns false.
		CNetObject* ThisElement(CNativeState* pState, void* pUser)
		{
			CNetObject* pElement = nullptr;
			return pState->GetThis(ServerOf(pUser)->GetBindings().GetElementClass(), &pElement) ? pElement : nullptr;
		}

		// The client argument of an element method; null too when allowNull.
		bool CheckClient(CNativeState* pState, void* pUser, int index, bool allowNull, CNetMachine*& pClient)
		{
			return pState->CheckClass(ServerOf(pUser)->GetBindings().GetClientClass(), index, allowNull, &pClient);
		}

		// Same as CheckClient, but against the Element class, so an element of any kind is
		// accepted.
		bool CheckElement(CNativeState* pState, void* pUser, int index, bool allowNull, CNetObject*& pElement)
		{
			return pState->CheckClass(ServerOf(pUser)->GetBindings().GetElementClass(), index, allowNull, &pElement);
		}

		// Getter is a CNetObject member function pointer, and AddResult's overload is chosen by
		// its return type. For example, `id` yields an integer from GetNetworkId, while `syncer`
		// and `parent` yield objects.
		template<auto Getter>
		bool GetElementValue(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			AddResult(pState, (pElement->*Getter)());
			return true;
		}

		// T selects the CheckNumber overload: int32_t for syncerId and dimension, float for the
		// stream distances. Nothing is written when either `this` or argument 0 fails.
		template<class T, auto Setter>
		bool SetElementNumber(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			T value;
			if (!pElement || !pState->CheckNumber(0, value))
				return false;
			(pElement->*Setter)(value);
			return true;
		}

		// What the element stands for in a test of its id alone.
		bool GetIsLocal(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			// True exactly when the element's id equals kInvalidNetworkId; nothing else about the
			// element is consulted.
			pState->m_RVal.AddBoolean(pElement->GetNetworkId() == kInvalidNetworkId);
			return true;
		}

		// The server simulates or owns every element it has.
		bool GetAlwaysTrue(CNativeState* pState, int, void* pUser)
		{
			// Fails only when `this` is not an Element; otherwise the answer never depends on the
			// element.
			if (!ThisElement(pState, pUser))
				return false;
			pState->m_RVal.AddBoolean(true);
			return true;
		}

		// Argument 0 must be a number. The match itself is CNetObject::IsType's test.
		bool IsType(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			int32_t type;
			if (!pElement || !pState->CheckNumber(0, type))
				return false;
			pState->m_RVal.AddBoolean(pElement->IsType(type));
			return true;
		}

		// A number names a client slot; a client or null is taken unless the syncer is forced.
		bool SetSyncerProperty(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			CArgument* pValue = pState->GetArgument(0);
			// A numeric value goes to SetSyncerId as it stands, without consulting
			// NETOBJECT_FORCED_SYNCER.
			if (pValue && pValue->IsNumber())
			{
				int32_t index;
				if (!pState->CheckNumber(0, index))
					return false;
				pElement->SetSyncerId(index);
				return true;
			}
			CNetMachine* pClient = nullptr;
			// allowNull lets a script assign null to clear the syncer through the client path.
			if (!CheckClient(pState, pUser, 0, true, pClient))
				return false;
			// With a forced syncer the assignment is dropped, but the setter still reports success
			// to the script.
			if (!pElement->HasFlag(NETOBJECT_FORCED_SYNCER))
				pElement->SetSyncer(pClient, false);
			return true;
		}

		bool SetParent(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			CNetObject* pParent = nullptr;
			// A null parent is accepted and passed on as null.
			if (!pElement || !CheckElement(pState, pUser, 0, true, pParent))
				return false;
			pElement->SetParent(pParent);
			return true;
		}

		bool GetChildren(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			auto pChildren = Strong<CArgumentArray>::Adopt(new CArgumentArray(pElement->GetChildCount()));
			// Children can sit in any of the kMaximumChildren slots with gaps between them, so
			// every slot is scanned and empty ones are skipped.
			for (size_t slot = 0; slot < CNetObject::kMaximumChildren; ++slot)
			{
				if (CNetObject* pChild = pElement->GetChild(slot))
					pChildren->AddObject(pChild);
			}
			// The array is moved into the return values, so this function keeps no reference to
			// it.
			pState->m_RVal.Append(std::move(pChildren));
			return true;
		}

		bool GetName(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			// An element without a name reads as null, not as a string.
			if (const char* name = pElement->GetName())
				pState->m_RVal.AddString(name);
			else
				pState->m_RVal.AddNull();
			return true;
		}

		bool SetName(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			CArgument* pValue = pState->GetArgument(0);
			// A missing, nil or undefined value clears the name; only other values must pass the
			// string check below.
			if (!pValue || pValue->GetType() == ARGUMENT_NIL || pValue->GetType() == ARGUMENT_UNDEFINED)
			{
				pElement->SetName(nullptr);
				return true;
			}
			// Any other non-string fails the check, and the name is left unchanged.
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			pElement->SetName(name);
			return true;
		}

		// The "Resource" class of the root namespace, once resources have registered it.
		ReflectedClass* FindResourceClass(CBaseServer* pServer)
		{
			// A linear search of the root namespace by content comparison, repeated on each call;
			// null until some resource code has registered "Resource".
			for (const auto& pClass : pServer->GetScripting().GetGlobal().GetClasses())
			{
				if (std::string_view(pClass->GetName()) == "Resource")
					return pClass.get();
			}
			return nullptr;
		}

		bool SetResource(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			// Looked up per call, so the setter starts accepting Resource objects as soon as that
			// class appears.
			ReflectedClass* pResourceClass = FindResourceClass(ServerOf(pUser));
			CBaseObject* pResource = nullptr;
			// Without resources there is nothing to own an element but nobody.
			if (!pResourceClass)
			{
				// With no Resource class, the only accepted value is an absent, nil or undefined
				// one, which leaves pResource null.
				CArgument* pValue = pState->GetArgument(0);
				if (pValue && pValue->GetType() != ARGUMENT_NIL && pValue->GetType() != ARGUMENT_UNDEFINED)
					return pState->Error("Expected Resource for argument 1");
			}
			else if (!pState->CheckClass(pResourceClass, 0, true, &pResource))
				return false;
			// Reached with null either when null was passed or when no Resource class exists.
			pElement->SetResource(pResource);
			return true;
		}

		// Message must be a char array with linkage to serve as a template argument, hence the
		// named constants below. It is passed through "%s" so it is never read as a format string.
		template<bool (CNetObject::*Get)(CVector3D&), const char* Message>
		bool GetVector(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			CVector3D value;
			if (!pElement)
				return false;
			// A getter that returns false becomes a script error carrying Message, not a silent
			// false.
			if (!(pElement->*Get)(value))
				return pState->Error("%s", Message);
			pState->m_RVal.AddVector3D(value);
			return true;
		}

		template<bool (CNetObject::*Set)(const CVector3D&), const char* Message>
		bool SetVector(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			CVector3D value;
			if (!pElement || !pState->CheckVector3D(0, value))
				return false;
			if (!(pElement->*Set)(value))
				return pState->Error("%s", Message);
			return true;
		}

		// These exist only to be template arguments of GetVector and SetVector; a string literal
		// cannot be one.
		constexpr char kUnableToGetPosition[] = "Unable to get position";
		constexpr char kUnableToSetPosition[] = "Unable to set position";
		constexpr char kUnableToGetRotation[] = "Unable to get rotation";
		constexpr char kUnableToSetRotation[] = "Unable to set the rotation";

		// Unlike the `syncer` property, this method always applies the syncer. Argument 1 is read
		// only when present, so `forced` defaults to false.
		bool SetSyncerMethod(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			CNetMachine* pClient = nullptr;
			bool forced = false;
			if (!pElement || !CheckClient(pState, pUser, 0, true, pClient) ||
				(pState->GetArgumentCount() > 1 && !pState->CheckBoolean(1, forced)))
				return false;
			pElement->SetSyncer(pClient, forced);
			return true;
		}

		// The client is required and must not be null. The test receives the client's slot index,
		// not the client object.
		template<bool (CNetObject::*Test)(int32_t) const>
		bool TestClientState(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			CNetMachine* pClient = nullptr;
			if (!pElement || !CheckClient(pState, pUser, 0, false, pClient))
				return false;
			pState->m_RVal.AddBoolean((pElement->*Test)(pClient->GetIndex()));
			return true;
		}

		bool SetExistsFor(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			CNetMachine* pClient = nullptr;
			bool exists;
			// Both the client and the boolean are required.
			if (!pElement || !CheckClient(pState, pUser, 0, false, pClient) || !pState->CheckBoolean(1, exists))
				return false;
			pElement->SetExistsFor(pClient->GetIndex(), exists);
			return true;
		}

		// Takes no arguments beyond `this`.
		bool ClearExistsFor(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = ThisElement(pState, pUser);
			if (!pElement)
				return false;
			pElement->ClearExistsFor();
			return true;
		}

		// Here pUser is the NetObjectFlags class itself, because AddFlagProperties registers each
		// property with the class as its user data.
		CNetObjectFlags* ThisFlags(CNativeState* pState, void* pUser)
		{
			CNetObjectFlags* pFlags = nullptr;
			return pState->GetThis(static_cast<ReflectedClass*>(pUser), &pFlags) ? pFlags : nullptr;
		}

		template<eNetObjectFlags Flag>
		bool GetFlag(CNativeState* pState, int, void* pUser)
		{
			CNetObjectFlags* pFlags = ThisFlags(pState, pUser);
			if (!pFlags)
				return false;
			// Within this file a wrapper is built only in the netFlags getter from a resolved
			// element, so GetElement is non-null there.
			pState->m_RVal.AddBoolean(pFlags->GetElement()->HasFlag(Flag));
			return true;
		}

		// Only the bit changes; the next replication pass acts on it.
		template<eNetObjectFlags Flag>
		bool SetFlag(CNativeState* pState, int, void* pUser)
		{
			CNetObjectFlags* pFlags = ThisFlags(pState, pUser);
			bool on;
			if (!pFlags || !pState->CheckBoolean(0, on))
				return false;
			pFlags->GetElement()->SetFlag(Flag, on);
			return true;
		}

		// The comma fold registers one property per table entry at compile time. For example, an
		// entry whose bit is not in kScriptWritableFlags gets a null setter and is read-only.
		template<size_t... Index>
		void AddFlagProperties(ReflectedClass* pClass, std::index_sequence<Index...>)
		{
			(pClass->AddProperty(pClass, kFlagProperties[Index].name, ARGUMENT_BOOLEAN,
				 GetFlag<kFlagProperties[Index].flag>,
				 (CNetObject::kScriptWritableFlags & kFlagProperties[Index].flag) ? SetFlag<kFlagProperties[Index].flag>
																				  : nullptr),
				...);
		}

		// Every registered element whose type includes all bits of type, in table order.
		Strong<CArgumentArray> ElementsOfType(CNetObjectMgr* pManager, int32_t type)
		{
			auto pElements = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			// found counts occupied slots and ends the scan once it reaches GetCount. For example,
			// with 3 elements in slots 0, 5 and 9, slot 10 and beyond are never read. A null
			// manager gives an empty array.
			for (size_t slot = 0, found = 0; pManager && found < pManager->GetCount() && slot < CNetObjectMgr::kCapacity;
				 ++slot)
			{
				CNetObject* pElement = pManager->GetAt(slot);
				if (!pElement)
					continue;
				++found;
				if (pElement->IsType(type))
					pElements->AddObject(pElement);
			}
			return pElements;
		}

		bool RegisterElement(CNativeState* pState, int, void* pUser)
		{
			CNetObject* pElement = nullptr;
			if (!CheckElement(pState, pUser, 0, false, pElement))
				return false;
			CNetObjectMgr* pManager = ServerOf(pUser)->GetNetObjectMgr();
			// Yields false both when there is no manager and when registration fails; only a bad
			// argument fails the call itself.
			pState->m_RVal.AddBoolean(pManager && pManager->RegisterNetObject(pElement));
			return true;
		}

		// Finding, registering and destroying elements, and the player members of Client.
		void RegisterElementFunctions(ReflectedNamespace& global, CBaseServer* pServer, ReflectedClass* pClientClass)
		{
			global.RegisterFunction(
				"getElementFromId", "i",
				[](CNativeState* pState, int, void* pUser) {
					int32_t id;
					if (!pState->CheckNumber(0, id))
						return false;
					CNetObjectMgr* pManager = ServerOf(pUser)->GetNetObjectMgr();
					// Without a manager the result is null; otherwise it is whatever FindNetObject
					// returns for the id.
					pState->m_RVal.AddObject(pManager ? pManager->FindNetObject(id) : nullptr);
					return true;
				},
				pServer);
			global.RegisterFunction(
				"getElementFromName", "s",
				[](CNativeState* pState, int, void* pUser) {
					size_t length = 0;
					const char* name = pState->CheckString(0, &length);
					if (!name)
						return false;
					CNetObjectMgr* pManager = ServerOf(pUser)->GetNetObjectMgr();
					// The name is passed together with the length CheckString reports, not left to
					// a terminator search.
					pState->m_RVal.AddObject(pManager ? pManager->FindByName(std::string_view(name, length)) : nullptr);
					return true;
				},
				pServer);
			global.RegisterFunction(
				"getElementsByType", "i",
				[](CNativeState* pState, int, void* pUser) {
					int32_t type;
					if (!pState->CheckNumber(0, type))
						return false;
					pState->m_RVal.Append(ElementsOfType(ServerOf(pUser)->GetNetObjectMgr(), type));
					return true;
				},
				pServer);
			global.RegisterFunction("registerNetObject", "x", RegisterElement, pServer);
			// addToWorld is the same native as registerNetObject, registered under a second name
			// with an extra RegisterFunction option.
			global.RegisterFunction("addToWorld", "x", RegisterElement, pServer, true);
			global.RegisterFunction(
				"destroyElement", "x",
				[](CNativeState* pState, int, void* pUser) {
					CNetObject* pElement = nullptr;
					if (!CheckElement(pState, pUser, 0, false, pElement))
						return false;
					CNetObjectMgr* pManager = ServerOf(pUser)->GetNetObjectMgr();
					// The boolean result mirrors DestroyObject; a missing manager gives false.
					pState->m_RVal.AddBoolean(pManager && pManager->DestroyObject(pElement, true, false));
					return true;
				},
				pServer);

			// Read-only: the setter is null. The Client class's natives also receive the server as
			// user data.
			pClientClass->AddProperty(
				pServer, "player", ARGUMENT_OBJECT,
				[](CNativeState* pState, int, void* pUser) {
					CNetMachine* pClient = ThisClient(pState, pUser);
					if (!pClient)
						return false;
					pState->m_RVal.AddObject(pClient->GetPlayer());
					return true;
				},
				nullptr);
			pClientClass->RegisterFunction(
				"despawnPlayer", "t",
				[](CNativeState* pState, int, void* pUser) {
					CNetMachine* pClient = ThisClient(pState, pUser);
					if (!pClient)
						return false;
					CNetObject* pPlayer = pClient->GetPlayer();
					// A client without a player succeeds without doing anything.
					if (!pPlayer)
						return true;
					if (CNetObjectMgr* pManager = ServerOf(pUser)->GetNetObjectMgr())
						pManager->DestroyObject(pPlayer, true, false);
					// The client's player is cleared even when there is no manager to destroy the
					// element.
					pClient->SetPlayer(nullptr);
					return true;
				},
				pServer);
			global.RegisterFunction(
				"getClientFromPlayerElement", "x",
				[](CNativeState* pState, int, void* pUser) {
					CNetObject* pElement = nullptr;
					if (!CheckElement(pState, pUser, 0, false, pElement))
						return false;
					CNetMachine* pOwner = nullptr;
					CNetMachines& clients = ServerOf(pUser)->GetClients();
					// Scans every client slot and stops at the first client whose player is this
					// element; null when none matches.
					for (int32_t index = 0; index < CNetMachines::kSlotCount && !pOwner; ++index)
					{
						CNetMachine* pClient = clients.Get(index);
						if (pClient && pClient->GetPlayer() == pElement)
							pOwner = pClient;
					}
					pState->m_RVal.AddObject(pOwner);
					return true;
				},
				pServer);
		}
	}

	tElementClasses RegisterElementBindings(ReflectedNamespace& global, CBaseServer& server, ReflectedClass* pClientClass)
	{
		CBaseServer* pServer = &server;
		// Element is created first because the Element methods and the global functions below
		// check arguments against it.
		ReflectedClass* pElement = global.NewClass("Element");
		pElement->AddProperty(pServer, "id", ARGUMENT_INTEGER, GetElementValue<&CNetObject::GetNetworkId>, nullptr);
		pElement->AddProperty(pServer, "type", ARGUMENT_INTEGER, GetElementValue<&CNetObject::GetType>, nullptr);
		pElement->RegisterFunction("isType", "ti", IsType, pServer);
		ReflectedClass* pFlagsClass = global.NewClass("NetObjectFlags");
		// Adds one property per kFlagProperties entry to the NetObjectFlags class.
		AddFlagProperties(pFlagsClass, std::make_index_sequence<std::size(kFlagProperties)>());
		pElement->AddProperty(
			pServer, "netFlags", ARGUMENT_OBJECT,
			[](CNativeState* pState, int, void* pUser) {
				CNetObject* pThis = ThisElement(pState, pUser);
				if (!pThis)
					return false;
				// Looked up through the server at call time, because the captureless lambda must
				// convert to a plain function pointer and so cannot hold the local pFlagsClass.
				ReflectedClass* pFlagsClass = ServerOf(pUser)->GetBindings().GetNetObjectFlagsClass();
				// Each read makes a new wrapper. Two reads therefore give two distinct objects for
				// the same element.
				auto pFlags = Strong<CNetObjectFlags>::Adopt(new CNetObjectFlags(pFlagsClass, pThis));
				pState->m_RVal.AddObject(pFlags);
				return true;
			},
			nullptr);
		pElement->AddProperty(pServer, "isLocal", ARGUMENT_BOOLEAN, GetIsLocal, nullptr);
		// This property and isOwner share GetAlwaysTrue.
		pElement->AddProperty(pServer, "isSyncer", ARGUMENT_BOOLEAN, GetAlwaysTrue, nullptr);
		pElement->AddProperty(pServer, "isOwner", ARGUMENT_BOOLEAN, GetAlwaysTrue, nullptr);
		pElement->AddProperty(pServer, "syncer", ARGUMENT_OBJECT, GetElementValue<&CNetObject::GetSyncer>,
			SetSyncerProperty);
		pElement->AddProperty(pServer, "syncerId", ARGUMENT_INTEGER, GetElementValue<&CNetObject::GetSyncerId>,
			SetElementNumber<int32_t, &CNetObject::SetSyncerId>);
		pElement->AddProperty(pServer, "dimension", ARGUMENT_INTEGER, GetElementValue<&CNetObject::GetDimension>,
			SetElementNumber<int32_t, &CNetObject::SetDimension>);
		pElement->AddProperty(pServer, "parent", ARGUMENT_OBJECT, GetElementValue<&CNetObject::GetParent>, SetParent);
		pElement->AddProperty(pServer, "children", ARGUMENT_ARRAY, GetChildren, nullptr);
		pElement->AddProperty(pServer, "name", ARGUMENT_STRING, GetName, SetName);
		pElement->AddProperty(pServer, "resource", ARGUMENT_OBJECT, GetElementValue<&CNetObject::GetResource>, SetResource);
		pElement->AddProperty(pServer, "streamInDistance", ARGUMENT_FLOAT,
			GetElementValue<&CNetObject::GetStreamInDistance>, SetElementNumber<float, &CNetObject::SetStreamInDistance>);
		pElement->AddProperty(pServer, "streamOutDistance", ARGUMENT_FLOAT,
			GetElementValue<&CNetObject::GetStreamOutDistance>, SetElementNumber<float, &CNetObject::SetStreamOutDistance>);
		pElement->AddProperty(pServer, "position", ARGUMENT_VECTOR3D,
			GetVector<&CNetObject::GetPosition, kUnableToGetPosition>,
			SetVector<&CNetObject::SetPosition, kUnableToSetPosition>);
		pElement->AddProperty(pServer, "rotation", ARGUMENT_VECTOR3D,
			GetVector<&CNetObject::GetRotation, kUnableToGetRotation>,
			SetVector<&CNetObject::SetRotation, kUnableToSetRotation>);
		// These methods reuse the same natives and messages as the `rotation` property.
		pElement->RegisterFunction("getRotation", "t", GetVector<&CNetObject::GetRotation, kUnableToGetRotation>, pServer,
			true);
		pElement->RegisterFunction("setRotation", "tv", SetVector<&CNetObject::SetRotation, kUnableToSetRotation>, pServer,
			true);
		// Data natives are added with ThisElement as their `this` resolver.
		tDataNatives<CNetObject, ThisElement>::Register(pElement, pServer);
		pElement->RegisterFunction("setSyncer", "tx|b", SetSyncerMethod, pServer);
		pElement->RegisterFunction("isCreatedFor", "tx", TestClientState<&CNetObject::IsCreatedFor>, pServer);
		pElement->RegisterFunction("existsFor", "tx", TestClientState<&CNetObject::ExistsFor>, pServer);
		pElement->RegisterFunction("setExistsFor", "txb", SetExistsFor, pServer);
		pElement->RegisterFunction("clearExistsFor", "t", ClearExistsFor, pServer);

		// Registered after Element exists, since these functions check their arguments against the
		// Element class.
		RegisterElementFunctions(global, pServer, pClientClass);
		// The caller gets both classes, in that order.
		return {pElement, pFlagsClass};
	}
}
