// The scripts' network events: handlers for what clients send, and events sent to clients.
#include "Server/BaseServer.h"
#include "HostBindings.h"
#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		CBaseServer* Server(void* pUser)
		{
			return static_cast<CBaseServer*>(pUser);
		}

		bool AddNetworkHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			CFunction* pFunction = name ? pState->CheckFunction(1) : nullptr;
			if (!pFunction)
				return false;
			Server(pUser)->GetNetworkHandlers().AddScriptHandler(name, GetCallingResource(pState), pFunction);
			pState->m_RVal.AddBoolean(true);
			return true;
		}

		bool RemoveNetworkHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			pState->m_RVal.AddBoolean(Server(pUser)->GetNetworkHandlers().RemoveHandlers(name, GetCallingResource(pState)));
			return true;
		}

		// triggerNetworkEvent(name, client or null, ...): message 10 to the client, or to every
		// connected peer; true when the values could be encoded and the message went out.
		bool TriggerNetworkEvent(CNativeState* pState, int, void* pUser)
		{
			size_t length = 0;
			const char* name = pState->CheckString(0, &length);
			CNetMachine* pClient = nullptr;
			if (!name || !pState->CheckClass(Server(pUser)->GetClientClass(), 1, true, &pClient))
				return false;
			CArgumentArray arguments(pState->GetArgumentCount());
			for (size_t i = 2; i < pState->GetArgumentCount(); ++i)
				arguments.Add(pState->GetArgument(i));
			Packet packet(SERVER_NETWORK_EVENT);
			CBinaryWriter writer(&packet);
			bool sent = false;
			if (writer.WriteString(name, length) && arguments.Write(&packet))
			{
				if (!pClient)
					sent = Server(pUser)->GetNetSystem().SendEveryonePacket(&packet, CNetMachine::kPriority,
						CNetMachine::kFlags, kReliableChannel);
				else if (IsConnected(pClient))
					sent = pClient->SendPacket(&packet);
			}
			pState->m_RVal.AddBoolean(sent);
			return true;
		}
	}

	void CBaseServer::RegisterNetworkEventFunctions()
	{
		ReflectedNamespace& global = GetScripting().GetGlobal();
		global.RegisterFunction("addNetworkHandler", "sc", AddNetworkHandler, this);
		global.RegisterFunction("removeNetworkHandler", "s", RemoveNetworkHandler, this);
		global.RegisterFunction("triggerNetworkEvent", "sx*", TriggerNetworkEvent, this);
		// Handlers learn which client sent the event.
		m_NetworkHandlers.SetPassClient(true);
	}
}
