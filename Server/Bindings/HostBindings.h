#pragma once

#include <cstdint>
#include <string>

#include "Engine/NativeState.h"
#include "Multiplayer/NetMachine.h"

namespace Vantor3D
{
	class CBaseServer;
	class ReflectedClass;
	class ReflectedNamespace;

	// The server host's script interface: the "server" namespace, chat, the Client class and
	// the functions that find clients, the Element and NetObjectFlags classes with the element
	// functions, the command and network event natives and the host's defines. It keeps the
	// script classes every client and element gets. The user data of the host's natives is
	// the server.
	class CHostBindings
	{
	public:
		explicit CHostBindings(CBaseServer& server) : m_Server(server) {}
		CHostBindings(const CHostBindings&) = delete;
		CHostBindings& operator=(const CHostBindings&) = delete;

		// Once, before the configuration is read: the engines build their classes from the
		// reflected tree then.
		void Register();

		// Owned by the scripting host; null before Register.
		ReflectedClass* GetClientClass() const { return m_pClientClass; }
		ReflectedClass* GetElementClass() const { return m_pElementClass; }
		ReflectedClass* GetNetObjectFlagsClass() const { return m_pNetObjectFlagsClass; }

	private:
		void RegisterServerNamespace(ReflectedNamespace& server);
		void RegisterChatFunctions(ReflectedNamespace& global);
		void RegisterClientClass(ReflectedNamespace& global);

		CBaseServer& m_Server;
		ReflectedClass* m_pClientClass = nullptr;
		ReflectedClass* m_pElementClass = nullptr;
		ReflectedClass* m_pNetObjectFlagsClass = nullptr;
	};

	// The server a native was registered with (its user data).
	inline CBaseServer* ServerOf(void* pUser)
	{
		return static_cast<CBaseServer*>(pUser);
	}

	// The client a method of Client runs on (user data: the server); null after reporting the
	// error.
	CNetMachine* ThisClient(CNativeState* pState, void* pUser);

	// A client that left keeps its record while scripts hold it, but its transport peer
	// may already serve someone else: nothing may reach the peer any more.
	inline bool IsConnected(const CNetMachine* pClient)
	{
		return pClient->GetIndex() >= 0 && !pClient->IsConsole();
	}

	// The first result of a native from a setting's value, whatever its C++ type.
	inline void AddResult(CNativeState* pState, bool value)
	{
		pState->m_RVal.AddBoolean(value);
	}
	inline void AddResult(CNativeState* pState, int32_t value)
	{
		pState->m_RVal.AddNumber(value);
	}
	inline void AddResult(CNativeState* pState, uint16_t value)
	{
		pState->m_RVal.AddNumber(static_cast<int32_t>(value));
	}
	inline void AddResult(CNativeState* pState, uint8_t value)
	{
		pState->m_RVal.AddNumber(static_cast<int32_t>(value));
	}
	// Beyond 31 bits the value stays positive.
	inline void AddResult(CNativeState* pState, uint32_t value)
	{
		pState->m_RVal.AddNumber(static_cast<int64_t>(value));
	}
	inline void AddResult(CNativeState* pState, double value)
	{
		pState->m_RVal.AddNumber(value);
	}
	inline void AddResult(CNativeState* pState, float value)
	{
		pState->m_RVal.AddNumber(value);
	}
	// Null gives null.
	inline void AddResult(CNativeState* pState, CBaseObject* pObject)
	{
		pState->m_RVal.AddObject(pObject);
	}
	inline void AddResult(CNativeState* pState, const std::string& value)
	{
		pState->m_RVal.AddString(value.data(), value.size());
	}
}
