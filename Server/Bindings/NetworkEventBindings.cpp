/*
 * Registers the network event natives, with the server as their user data. Handlers are stored per
 * event name and calling resource in the server's handler table, so removeNetworkHandler drops
 * only the caller's own handlers for a name. triggerNetworkEvent encodes the name and the trailing
 * arguments into one packet and sends it to a single client or to every peer. Registration also
 * makes the table pass the sending client to the handlers.
 */
#include "NetworkEventBindings.h"

#include "HostBindings.h"
#include "Engine/BinaryStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Server/BaseServer.h"

namespace Vantor3D
{
	namespace
	{
		bool AddNetworkHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			CFunction* pFunction = name ? pState->CheckFunction(1) : nullptr;
			if (!pFunction)
				return false;
			ServerOf(pUser)->GetNetworkHandlers().AddScriptHandler(name, GetCallingResource(pState), pFunction);
			pState->m_RVal.AddBoolean(true);
			return true;
		}

		bool RemoveNetworkHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			pState->m_RVal.AddBoolean(
				ServerOf(pUser)->GetNetworkHandlers().RemoveHandlers(name, GetCallingResource(pState)));
			return true;
		}

		// triggerNetworkEvent(name, client or null, ...): message 10 to the client, or to every
		// connected peer; true when the values could be encoded and the message went out.
		bool TriggerNetworkEvent(CNativeState* pState, int, void* pUser)
		{
			size_t length = 0;
			const char* name = pState->CheckString(0, &length);
			CNetMachine* pClient = nullptr;
			// With true, the second argument may be null; pClient then stays null and the event
			// goes to every peer.
			if (!name || !pState->CheckClass(ServerOf(pUser)->GetBindings().GetClientClass(), 1, true, &pClient))
				return false;
			// Arguments from index 2 on are copied in order. For triggerNetworkEvent("hit",
			// client, 5, "x"), the packet holds the name, then 5 and "x".
			CArgumentArray arguments(pState->GetArgumentCount());
			for (size_t i = 2; i < pState->GetArgumentCount(); ++i)
				pState->CopyArgument(i, arguments);
			Packet packet(SERVER_NETWORK_EVENT);
			CBinaryWriter writer(&packet);
			bool sent = false;
			// If the name or any value cannot be encoded, nothing is sent and the result is false.
			if (writer.WriteString(name, length) && arguments.Write(&packet))
			{
				// A client that has left fails IsConnected and gets nothing, so its result is
				// false and no packet reaches the peer that another connection may now hold.
				if (!pClient)
					sent = ServerOf(pUser)->GetNetSystem().SendEveryonePacket(&packet, CNetMachine::kPriority,
						CNetMachine::kFlags, kReliableChannel);
				else if (IsConnected(pClient))
					sent = pClient->SendPacket(&packet);
			}
			pState->m_RVal.AddBoolean(sent);
			return true;
		}
	}

	void RegisterNetworkEventBindings(ReflectedNamespace& global, CBaseServer& server)
	{
		global.RegisterFunction("addNetworkHandler", "sc", AddNetworkHandler, &server);
		global.RegisterFunction("removeNetworkHandler", "s", RemoveNetworkHandler, &server);
		global.RegisterFunction("triggerNetworkEvent", "sx*", TriggerNetworkEvent, &server);
		// Handlers learn which client sent the event.
		server.GetNetworkHandlers().SetPassClient(true);
	}
}
