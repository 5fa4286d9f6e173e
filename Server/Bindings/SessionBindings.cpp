#include "SessionBindings.h"

#include "Multiplayer/GameId.h"
#include "Network/MessageIds.h"
#include "Server/OrdexClient.h"
#include "Server/OrdexServer.h"

namespace Vantor3D
{
	namespace
	{
		COrdexServer* ServerOf(void* pUser)
		{
			return static_cast<COrdexServer*>(pUser);
		}

		// Only servers of the fourth title have its session layer; the game is checked before
		// the arguments.
		bool CheckDunClient(CNativeState* pState, void* pUser, int index, COrdexClient*& pClient)
		{
			COrdexServer* pServer = ServerOf(pUser);
			if (pServer->GetSettings().m_iGame != GAME_ORDEX_DUN)
				return pState->Error("Ordex Dun specific function.");
			return pState->CheckClass(pServer->GetBindings().GetClientClass(), index, false, &pClient);
		}

		// (client, game mode, episode): the client's session fields take the two numbers, and
		// the client is sent the order with them.
		template<uint32_t Order>
		bool SendToSession(CNativeState* pState, int, void* pUser)
		{
			COrdexClient* pClient = nullptr;
			int32_t gameMode = 0;
			int32_t episode = 0;
			if (!CheckDunClient(pState, pUser, 0, pClient) || !pState->CheckNumber(1, gameMode) ||
				!pState->CheckNumber(2, episode))
				return false;
			CDunSessions::SendToSession(pClient, Order, gameMode, episode);
			return true;
		}

		// (client, host client): the client joins the host's session.
		bool JoinSession(CNativeState* pState, int, void* pUser)
		{
			COrdexClient* pClient = nullptr;
			COrdexClient* pHost = nullptr;
			if (!CheckDunClient(pState, pUser, 0, pClient) ||
				!pState->CheckClass(ServerOf(pUser)->GetBindings().GetClientClass(), 1, false, &pHost))
				return false;
			CDunSessions::JoinSession(pClient, pHost);
			return true;
		}
	}

	void RegisterSessionBindings(ReflectedNamespace& game, COrdexServer& server)
	{
		game.RegisterFunction("quickMatch", "xii", SendToSession<SERVER_QUICK_MATCH>, &server);
		game.RegisterFunction("hostSession", "xii", SendToSession<SERVER_HOST_SESSION>, &server);
		game.RegisterFunction("joinSession", "xx", JoinSession, &server);
	}
}
