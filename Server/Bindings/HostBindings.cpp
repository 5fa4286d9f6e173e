/*
 * Registers the host side of the script interface: the "server" namespace of settings, bans, rules
 * and shutdown, the chat functions, and the Client class with its lookups. It then adds the
 * element, network event and HTTP bindings and the shared defines. Nearly every native gets the
 * server as user data through ServerOf, and the Client natives reach their CNetMachine through
 * ThisClient. CHostBindings::Register fixes the order: the Client class must exist before
 * RegisterElementBindings receives it, and the element class stored there is read by the game
 * bindings registered later.
 */
#include "HostBindings.h"

#include <cstdio>
#include <string_view>

#include "DataBindings.h"
#include "ElementBindings.h"
#include "HttpBindings.h"
#include "NetworkEventBindings.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/NetObjectBase.h"
#include "Engine/Threading.h"
#include "Engine/VantorStream.h"
#include "Engine/Version.h"
#include "Network/DisconnectReason.h"
#include "Server/BaseServer.h"
#include "Server/TextValues.h"

namespace Vantor3D
{
	namespace
	{
		// Chat lines of scripts are lime unless the script names a colour.
		constexpr uint32_t kDefaultChatColour = 0xFF00FF00;

		// Constants scripts see as globals. GAME_ORDEX_DUN_EPT has the same value as
		// GAME_ORDEX_DUN, so a test against either name matches both.
		constexpr CDefineHandlers::tEntry<int32_t> kHostDefines[] = {
			{"SERVER_VERSION_MAJOR", kServerVersionMajor},
			{"SERVER_VERSION_MINOR", kServerVersionMinor},
			{"SERVER_VERSION_PATCH", kServerVersionPatch},
			{"GAME_UNKNOWN", GAME_UNKNOWN},
			{"GAME_ORDEX_ALB", GAME_ORDEX_ALB},
			{"GAME_ORDEX_BEX", GAME_ORDEX_BEX},
			{"GAME_ORDEX_COR", GAME_ORDEX_COR},
			{"GAME_ORDEX_DUN", GAME_ORDEX_DUN},
			{"GAME_ORDEX_DUN_EPT", GAME_ORDEX_DUN},
			{"GAME_PAXTER", GAME_PAXTER},
			{"GAME_KELVARO_ONE", 10},
			{"GAME_KELVARO_TWO", 11},
			{"GAME_KELVARO_THREE", 12},
			{"GAME_KELVARO_ONE_REM", 13},
			{"CHAT_TYPE_NONE", 0},
			{"CHAT_TYPE_CHAT", 1},
			{"CHAT_TYPE_INFO", 2},
			{"CHAT_TYPE_DEBUG", 3},
			{"SEEK_SET", SEEK_ORIGIN_SET},
			{"SEEK_CUR", SEEK_ORIGIN_CURRENT},
			{"SEEK_END", SEEK_ORIGIN_END},
			{"LOGTYPE_NONE", LOGTYPE_NONE},
			{"LOGTYPE_VERBOSE", LOGTYPE_VERBOSE},
			{"LOGTYPE_DEBUG", LOGTYPE_DEBUG},
			{"LOGTYPE_INFO", LOGTYPE_INFO},
			{"LOGTYPE_WARN", LOGTYPE_WARN},
			{"LOGTYPE_ERROR", LOGTYPE_ERROR},
			{"LOGTYPE_CRITICAL", LOGTYPE_CRITICAL},
			{"INVALID_CLIENT_ID", -1},
			{"INVALID_NETWORK_ID", kInvalidNetworkId},
		};

		// Returns one CServerSettings field of the server passed as user data; no 'this' is
		// involved.
		template<auto Member>
		bool GetSetting(CNativeState* pState, int, void* pUser)
		{
			AddResult(pState, ServerOf(pUser)->GetSettings().*Member);
			return true;
		}

		// A native of one string argument whose answer is the operation's truth.
		template<bool (*Operation)(CBaseServer& server, const char* text)>
		bool AnswerForText(CNativeState* pState, int, void* pUser)
		{
			const char* text = pState->CheckString(0);
			if (!text)
				return false;
			pState->m_RVal.AddBoolean(Operation(*ServerOf(pUser), text));
			return true;
		}

		// False when the password could not be hashed: the server then has none, and the
		// script must not believe it is protected.
		bool SetServerPassword(CBaseServer& server, const char* password)
		{
			return server.SetPassword(password);
		}

		bool UnbanIP(CBaseServer& server, const char* address)
		{
			return server.GetBanList().Unban(address);
		}

		bool IsIPBanned(CBaseServer& server, const char* address)
		{
			return server.IsBanned(address);
		}

		// Host getter for Client members; ThisClient accepts any object of the Client class
		// without a further cast.
		template<auto Getter>
		bool GetClientValue(CNativeState* pState, int, void* pUser)
		{
			CNetMachine* pClient = ThisClient(pState, pUser);
			if (!pClient)
				return false;
			AddResult(pState, (pClient->*Getter)());
			return true;
		}

		// The colour argument of the chat natives, lime when absent.
		bool CheckColour(CNativeState* pState, int index, uint32_t& colour)
		{
			// Only a missing argument keeps lime: message("hi") has one argument, so index 1 lies
			// past the end. An explicit null there is checked as a number, unlike ReadOptional.
			colour = kDefaultChatColour;
			return static_cast<int>(pState->GetArgumentCount()) <= index || pState->CheckNumber(index, colour);
		}

		// The text, the client and the colour of messageClient and messageAllExcept.
		bool CheckChatToClient(CNativeState* pState, void* pUser, std::string_view& text, CNetMachine*& pClient,
			uint32_t& colour)
		{
			size_t length = 0;
			const char* data = pState->CheckString(0, &length);
			// Reads text, client and colour in argument order and stops at the first failure, so
			// later arguments go unchecked after an error.
			if (!data || !pState->CheckClass(ServerOf(pUser)->GetBindings().GetClientClass(), 1, false, &pClient) ||
				!CheckColour(pState, 2, colour))
				return false;
			// The length from CheckString is kept so text containing null characters is passed
			// whole.
			text = std::string_view(data, length);
			return true;
		}

		bool GetNothing(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddNull();
			return true;
		}
	}

	// Null after a failed lookup; the Client class alone decides, with no cast to a game client
	// type.
	CNetMachine* ThisClient(CNativeState* pState, void* pUser)
	{
		CNetMachine* pClient = nullptr;
		return pState->GetThis(ServerOf(pUser)->GetBindings().GetClientClass(), &pClient) ? pClient : nullptr;
	}

	void CHostBindings::Register()
	{
		ReflectedNamespace& global = m_Server.GetScripting().GetGlobal();
		RegisterServerNamespace(*global.AddNamespace("server"));
		RegisterChatFunctions(global);
		// The Client class must exist before the element bindings, which receive m_pClientClass.
		RegisterClientClass(global);
		tElementClasses elements = RegisterElementBindings(global, m_Server, m_pClientClass);
		// Kept so the game bindings can later place the kinds' classes beneath Element.
		m_pElementClass = elements.m_pElement;
		m_pNetObjectFlagsClass = elements.m_pFlags;
		m_Server.GetDefines().Define(kHostDefines);
		CCommandHandlers& commands = m_Server.GetCommands();
		commands.RegisterFunctions(&m_Server.GetScripting());
		// Script command handlers learn which client typed the command.
		commands.SetPassClient([](CNetMachine* pIssuer) -> CBaseObject* { return pIssuer; });
		RegisterNetworkEventBindings(global, m_Server);
		RegisterHttpBindings(global, m_Server.GetHttpMgr());
	}

	void CHostBindings::RegisterServerNamespace(ReflectedNamespace& server)
	{
		using S = CServerSettings;
		server.AddProperty(&m_Server, "game", ARGUMENT_INTEGER, GetSetting<&S::m_iGame>, nullptr);
		server.AddProperty(&m_Server, "name", ARGUMENT_STRING, GetSetting<&S::m_ServerName>,
			[](CNativeState* pState, int, void* pUser) {
				const char* name = pState->CheckString(0);
				if (!name)
					return false;
				// The name is cut to kMaximumText and stored first; the listing then receives the
				// stored, cut value rather than the script's string. gameMode below follows the
				// same steps.
				ServerOf(pUser)->GetSettings().m_ServerName = CutText(name, CServerSettings::kMaximumText);
				ServerOf(pUser)->GetSessions().SendServerName(nullptr);
				ServerOf(pUser)->GetListing().SetName(ServerOf(pUser)->GetSettings().m_ServerName);
				return true;
			});
		server.AddProperty(&m_Server, "gameMode", ARGUMENT_STRING, GetSetting<&S::m_GameMode>,
			[](CNativeState* pState, int, void* pUser) {
				const char* gameMode = pState->CheckString(0);
				if (!gameMode)
					return false;
				ServerOf(pUser)->GetSettings().m_GameMode = CutText(gameMode, CServerSettings::kMaximumText);
				ServerOf(pUser)->GetSessions().SendGameMode(nullptr);
				ServerOf(pUser)->GetListing().SetGameMode(ServerOf(pUser)->GetSettings().m_GameMode);
				return true;
			});
		server.AddProperty(&m_Server, "port", ARGUMENT_INTEGER, GetSetting<&S::m_usPort>, nullptr);
		server.AddProperty(&m_Server, "maxClients", ARGUMENT_INTEGER, GetSetting<&S::m_iMaxPlayers>, nullptr);
		server.AddProperty(&m_Server, "rcon", ARGUMENT_BOOLEAN, GetSetting<&S::m_bRCon>, nullptr);
		server.AddProperty(&m_Server, "rconPort", ARGUMENT_INTEGER, GetSetting<&S::m_usRConPort>, nullptr);
		server.AddProperty(&m_Server, "listed", ARGUMENT_BOOLEAN, GetSetting<&S::m_bServerBrowser>, nullptr);
		server.AddProperty(&m_Server, "httpServer", ARGUMENT_BOOLEAN, GetSetting<&S::m_bHttpServer>, nullptr);
		server.AddProperty(&m_Server, "httpPort", ARGUMENT_INTEGER, GetSetting<&S::m_usHttpPort>, nullptr);
		server.AddProperty(&m_Server, "httpURL", ARGUMENT_STRING, GetSetting<&S::m_HttpURL>, nullptr);
		server.AddProperty(
			&m_Server, "minClientVersion", ARGUMENT_STRING,
			[](CNativeState* pState, int, void* pUser) {
				const uint32_t* parts = ServerOf(pUser)->GetSettings().m_MinClientVersion.m_auiParts;
				char text[48];
				// Each 32-bit part prints at most 10 digits, so three parts and two dots need 32
				// characters plus the null, within 48; parts {1, 2, 3} read "1.2.3".
				snprintf(text, sizeof(text), "%u.%u.%u", parts[0], parts[1], parts[2]);
				pState->m_RVal.AddString(text);
				return true;
			},
			nullptr);
		server.AddProperty(&m_Server, "syncInterval", ARGUMENT_INTEGER, GetSetting<&S::m_usSyncInterval>, nullptr);
		server.AddProperty(
			&m_Server, "syncMethod", ARGUMENT_INTEGER,
			[](CNativeState* pState, int, void* pUser) {
				pState->m_RVal.AddNumber(static_cast<int32_t>(ServerOf(pUser)->GetSettings().m_SyncMethod));
				return true;
			},
			nullptr);
		server.AddProperty(&m_Server, "duplicateNames", ARGUMENT_BOOLEAN, GetSetting<&S::m_bDuplicateNames>, nullptr);
		server.AddProperty(&m_Server, "streamInDistance", ARGUMENT_FLOAT, GetSetting<&S::m_fStreamInDistance>,
			[](CNativeState* pState, int, void* pUser) {
				// Both stream distance setters write the settings field directly through
				// CheckNumber, with no message to clients.
				return pState->CheckNumber(0, ServerOf(pUser)->GetSettings().m_fStreamInDistance);
			});
		server.AddProperty(&m_Server, "streamOutDistance", ARGUMENT_FLOAT, GetSetting<&S::m_fStreamOutDistance>,
			[](CNativeState* pState, int, void* pUser) {
				return pState->CheckNumber(0, ServerOf(pUser)->GetSettings().m_fStreamOutDistance);
			});
		server.AddProperty(&m_Server, "logPath", ARGUMENT_STRING, GetSetting<&S::m_LogPath>, nullptr);
		server.AddProperty(&m_Server, "bindIP", ARGUMENT_STRING, GetSetting<&S::m_BindIP>, nullptr);

		server.RegisterFunction(
			"getCVar", "s",
			[](CNativeState* pState, int, void* pUser) {
				const char* name = pState->CheckString(0);
				if (!name)
					return false;
				// An unknown variable yields null rather than a script error.
				const ConfigVariable* pVariable = ServerOf(pUser)->GetCVars().Find(name);
				if (pVariable)
					pState->m_RVal.AddString(pVariable->GetValue().c_str(), pVariable->GetValue().size());
				else
					pState->m_RVal.AddNull();
				return true;
			},
			&m_Server);
		server.RegisterFunction("setPassword", "s", AnswerForText<SetServerPassword>, &m_Server);
		server.RegisterFunction(
			"shutdown", "",
			[](CNativeState*, int, void* pUser) {
				if (Context* pContext = GetContext())
					pContext->Log("Script requested server shutdown!");
				ServerOf(pUser)->Shutdown();
				return true;
			},
			&m_Server);

		server.RegisterFunction(
			"banIP", "s|i",
			[](CNativeState* pState, int, void* pUser) {
				const char* address = pState->CheckString(0);
				uint32_t duration = 0;
				// duration stays 0 when no second argument is given, as it is checked only when
				// present; the ban is stamped with the current millisecond clock.
				if (!address || (pState->GetArgumentCount() > 1 && !pState->CheckNumber(1, duration)))
					return false;
				ServerOf(pUser)->GetBanList().Ban(address, duration, Clock::GetMilliseconds64());
				return true;
			},
			&m_Server);
		server.RegisterFunction("unbanIP", "s", AnswerForText<UnbanIP>, &m_Server);
		server.RegisterFunction(
			"unbanAllIPs", "",
			[](CNativeState*, int, void* pUser) {
				ServerOf(pUser)->GetBanList().UnbanAll();
				return true;
			},
			&m_Server);
		server.RegisterFunction("isIPBanned", "s", AnswerForText<IsIPBanned>, &m_Server);
		server.RegisterFunction(
			"setRule", "ss",
			[](CNativeState* pState, int, void* pUser) {
				size_t nameLength = 0, valueLength = 0;
				const char* name = pState->CheckString(0, &nameLength);
				// The value is read only if the name succeeded, so one null test covers both; the
				// lengths keep any null characters in the stored strings.
				const char* value = name ? pState->CheckString(1, &valueLength) : nullptr;
				if (!value)
					return false;
				ServerOf(pUser)->SetRule(std::string(name, nameLength), std::string(value, valueLength));
				return true;
			},
			&m_Server);
		server.RegisterFunction(
			"getRule", "s",
			[](CNativeState* pState, int, void* pUser) {
				size_t length = 0;
				const char* name = pState->CheckString(0, &length);
				if (!name)
					return false;
				// A rule that was never set yields null.
				if (const std::string* pValue = ServerOf(pUser)->GetRules().GetRule(std::string(name, length)))
					AddResult(pState, *pValue);
				else
					pState->m_RVal.AddNull();
				return true;
			},
			&m_Server);
	}

	void CHostBindings::RegisterChatFunctions(ReflectedNamespace& global)
	{
		global.RegisterFunction(
			"message", "s|i",
			[](CNativeState* pState, int, void* pUser) {
				size_t length = 0;
				uint32_t colour;
				const char* text = pState->CheckString(0, &length);
				if (!text || !CheckColour(pState, 1, colour))
					return false;
				ServerOf(pUser)->GetSessions().SendChat(nullptr, text, length, colour);
				return true;
			},
			&m_Server);
		global.RegisterFunction(
			"messageClient", "sx|i",
			[](CNativeState* pState, int, void* pUser) {
				std::string_view text;
				CNetMachine* pClient = nullptr;
				uint32_t colour;
				if (!CheckChatToClient(pState, pUser, text, pClient, colour))
					return false;
				// A client that is no longer connected is skipped without error and the call still
				// succeeds.
				if (IsConnected(pClient))
					ServerOf(pUser)->GetSessions().SendChat(pClient, text.data(), text.size(), colour);
				return true;
			},
			&m_Server);
		global.RegisterFunction(
			"messageAllExcept", "sx|i",
			[](CNativeState* pState, int, void* pUser) {
				std::string_view text;
				CNetMachine* pClient = nullptr;
				uint32_t colour;
				if (!CheckChatToClient(pState, pUser, text, pClient, colour))
					return false;
				ServerOf(pUser)->GetSessions().SendChatExcept(pClient, text.data(), text.size(), colour);
				return true;
			},
			&m_Server);
	}

	void CHostBindings::RegisterClientClass(ReflectedNamespace& global)
	{
		ReflectedClass* pClass = global.NewClass("Client");
		m_pClientClass = pClass;
		pClass->AddProperty(&m_Server, "index", ARGUMENT_INTEGER, GetClientValue<&CNetMachine::GetIndex>, nullptr);
		pClass->AddProperty(&m_Server, "name", ARGUMENT_STRING, GetClientValue<&CNetMachine::GetName>, nullptr);
		pClass->AddProperty(&m_Server, "game", ARGUMENT_INTEGER, GetClientValue<&CNetMachine::GetGame>, nullptr);
		pClass->AddProperty(&m_Server, "administrator", ARGUMENT_BOOLEAN, GetClientValue<&CNetMachine::IsAdministrator>,
			[](CNativeState* pState, int, void* pUser) {
				CNetMachine* pClient = ThisClient(pState, pUser);
				bool administrator;
				if (!pClient || !pState->CheckBoolean(0, administrator))
					return false;
				// The update is sent only on a real change, so assigning the current value sends
				// nothing.
				if (administrator != pClient->IsAdministrator())
				{
					pClient->SetAdministrator(administrator);
					pClient->SendUpdate();
				}
				return true;
			});
		pClass->AddProperty(&m_Server, "console", ARGUMENT_BOOLEAN, GetClientValue<&CNetMachine::IsConsole>, nullptr);
		pClass->AddProperty(&m_Server, "ip", ARGUMENT_STRING, GetClientValue<&CNetMachine::GetIPText>, nullptr);
		pClass->AddProperty(
			&m_Server, "ping", ARGUMENT_INTEGER,
			[](CNativeState* pState, int, void* pUser) {
				CNetMachine* pClient = ThisClient(pState, pUser);
				if (!pClient)
					return false;
				// 0 when the client is not connected, has no net system, or its ping reads
				// kNoPing.
				uint32_t ping = IsConnected(pClient) && pClient->GetNetSystem()
					? pClient->GetNetSystem()->GetLastPing(pClient->GetPeer())
					: 0;
				pState->m_RVal.AddNumber(static_cast<int32_t>(ping == kNoPing ? 0 : ping));
				return true;
			},
			nullptr);
		pClass->RegisterFunction(
			"disconnect", "t",
			[](CNativeState* pState, int, void* pUser) {
				CNetMachine* pClient = ThisClient(pState, pUser);
				if (!pClient)
					return false;
				// The console raises an error, while a client that is not connected is left alone
				// and the call succeeds.
				if (pClient->IsConsole())
					return pState->Error("Cannot disconnect the console");
				if (IsConnected(pClient))
					ServerOf(pUser)->GetSessions().DisconnectClient(pClient, DISCONNECT_BY_SCRIPT);
				return true;
			},
			&m_Server);
		// Adds the data natives to the Client class, using ThisClient to find the client.
		tDataNatives<CNetMachine, ThisClient>::Register(pClass, &m_Server);

		global.RegisterFunction(
			"getClients", "",
			[](CNativeState* pState, int, void* pUser) {
				auto pClients = Strong<CArgumentArray>::Adopt(new CArgumentArray());
				// Walks every slot and keeps only joined, non-console clients, so the array is
				// packed and its positions are not slot numbers.
				for (int32_t index = 0; index < CNetMachines::kSlotCount; ++index)
				{
					CNetMachine* pClient = ServerOf(pUser)->GetClients().Get(index);
					if (pClient && pClient->IsJoined() && !pClient->IsConsole())
						pClients->AddObject(pClient);
				}
				pState->m_RVal.Append(std::move(pClients));
				return true;
			},
			&m_Server);
		global.RegisterFunction(
			"getClient", "i",
			[](CNativeState* pState, int, void* pUser) {
				int32_t index;
				if (!pState->CheckNumber(0, index))
					return false;
				// An index outside 0 to kSlotCount - 1 raises an error; within range, an empty,
				// unjoined or console slot returns null.
				if (index < 0 || index >= CNetMachines::kSlotCount)
					return pState->Error("index out of bounds");
				CNetMachine* pClient = ServerOf(pUser)->GetClients().Get(index);
				pState->m_RVal.AddObject(pClient && pClient->IsJoined() && !pClient->IsConsole() ? pClient : nullptr);
				return true;
			},
			&m_Server);
		global.RegisterFunction(
			"getConsole", "",
			[](CNativeState* pState, int, void* pUser) {
				CNetMachine* pConsole = nullptr;
				// The loop stops at the first console found, and null is returned when no slot
				// holds one.
				for (int32_t index = 0; index < CNetMachines::kSlotCount && !pConsole; ++index)
				{
					CNetMachine* pClient = ServerOf(pUser)->GetClients().Get(index);
					if (pClient && pClient->IsConsole())
						pConsole = pClient;
				}
				pState->m_RVal.AddObject(pConsole);
				return true;
			},
			&m_Server);
		// The server has neither a client of its own nor a player.
		global.AddProperty(nullptr, "localClient", ARGUMENT_OBJECT, GetNothing, nullptr);
		global.AddProperty(nullptr, "localPlayer", ARGUMENT_OBJECT, GetNothing, nullptr);
	}
}
