/*
 * Maps numeric message ids to short readable names, one table for messages the server sends and
 * one for messages clients send. Each public lookup passes its table to a shared binary search,
 * which is why both tables must stay in ascending id order. An entry placed out of order makes its
 * own lookup, and possibly its neighbours', fail without any error. An id missing from a table
 * yields a null pointer rather than a placeholder name. Several ids share one name, so a name
 * cannot be turned back into a single id.
 */
#include "Network/MessageIds.h"

#include <algorithm>
#include <iterator>

namespace Vantor3D
{
	namespace
	{
		// One table row: a message id and the text shown for it; rows are built at compile time.
		struct tMessageName
		{
			uint32_t m_uiId;
			// Points at a string literal, which has static storage, so the pointer handed back by
			// the lookups stays valid for the whole program and must never be freed.
			const char* m_szName;
		};

		// Sorted by id.
		constexpr tMessageName g_ServerMessages[] = {
			{SERVER_WELCOME, "welcome"},
			{SERVER_ELEMENT_SYNC, "element sync"},
			{SERVER_YOUR_PLAYER, "your player"},
			{SERVER_CHAT, "chat"},
			{SERVER_RESOURCE_INFORMATION, "resource information"},
			{SERVER_RESOURCE_STOPPED, "resource stopped"},
			{SERVER_NETWORK_EVENT, "network event"},
			{SERVER_CREATE_ELEMENTS, "create elements"},
			{SERVER_DELETE_ELEMENTS, "delete elements"},
			{SERVER_SYNCER_CHANGED, "syncer changed"},
			{SERVER_JOIN_COMPLETE, "join complete"},
			{SERVER_PARENT_CHANGED, "parent changed"},
			{SERVER_GAME_MODE, "game mode"},
			{SERVER_ELEMENT_NAME_CHANGED, "element name changed"},
			{SERVER_CLIENT_LIST, "client list"},
			{SERVER_CLIENT_ADDED, "client added"},
			{SERVER_CLIENT_REMOVED, "client removed"},
			{SERVER_ELEMENT_DATA, "element data set or removed"},
			{SERVER_ELEMENT_DATA_CLEARED, "element data cleared"},
			{SERVER_CLIENT_DATA, "client data set or removed"},
			{SERVER_CLIENT_DATA_CLEARED, "client data cleared"},
			{SERVER_CLIENT_PLAYER_CHANGED, "client's player changed"},
			{SERVER_ELEMENT_DIMENSION_CHANGED, "element dimension changed"},
			{SERVER_SERVER_NAME, "server name"},
			{SERVER_CONFIGURATION_VARIABLES, "configuration variables"},
			{SERVER_CLIENT_FLAGS_CHANGED, "client flags changed"},
			{SERVER_PED_VEHICLE_STATE, "ped vehicle state"},
			{SERVER_CLOCK, "clock"},
			{SERVER_WEATHER, "weather"},
			{SERVER_MODEL_CHANGED, "model changed"},
			{SERVER_PED_ENTER_EXIT_VEHICLE, "ped enters or exits a vehicle"},
			{SERVER_CAMERA_FADE, "camera fade"},
			{SERVER_WORLD_TIMER, "world timer"},
			{SERVER_BRIDGE_STATE, "bridge state"},
			{SERVER_CREATION_ANSWER, "answer to a creation request"},
			{SERVER_VEHICLE_COLOURS, "vehicle colours"},
			{SERVER_VEHICLE_FIXED, "vehicle fixed"},
			{SERVER_VEHICLE_LOCKED, "vehicle locked status"},
			{SERVER_VEHICLE_ENGINE, "vehicle engine"},
			{SERVER_VEHICLE_SECOND_FLAG, "vehicle second flag"},
			{SERVER_PED_FALL, "ped fall (relayed)"},
			{SERVER_PED_JUMP, "ped jump (relayed)"},
			{SERVER_PED_CROUCH, "ped crouch (relayed)"},
			{SERVER_PED_UNCROUCH, "ped uncrouch (relayed)"},
			{SERVER_PED_REPORT_128, "ped report (relayed)"},
			{SERVER_WEAPON_GIVEN, "weapon given"},
			{SERVER_MINUTE_DURATION, "minute duration"},
			{SERVER_SESSION_RELAY, "session relay data"},
			{SERVER_SESSION_ASSIGNMENT, "session assignment"},
			{SERVER_QUICK_MATCH, "quick match"},
			{SERVER_HOST_SESSION, "host session"},
			{SERVER_JOIN_SESSION, "join session"},
			{SERVER_SESSION_DATA_ANSWER, "session data answer"},
			{SERVER_SESSION_TAGGED_RELAY, "session relay data"},
			{SERVER_PED_REPORT_144, "ped report (relayed)"},
			{SERVER_PED_REPORT_145, "ped report (relayed)"},
			{SERVER_PED_REPORT_146, "ped report (relayed)"},
			{SERVER_PED_REPORT_147, "ped report (relayed)"},
			{SERVER_PED_REPORT_148, "ped report (relayed)"},
			{SERVER_ANTICHEAT_REQUEST, "anticheat request"},
			{SERVER_INTERIOR_CHANGED, "interior changed"},
			{SERVER_CAMERA_INTERIOR, "camera interior"},
			{SERVER_TRAINERS, "trainers"},
			{SERVER_PLAYER_POSITION, "player position"},
		};

		// Sorted by id.
		constexpr tMessageName g_ClientMessages[] = {
			{CLIENT_HANDSHAKE, "handshake"},
			{CLIENT_READY, "ready"},
			{CLIENT_ELEMENT_SYNC, "element sync"},
			{CLIENT_CHAT, "chat"},
			{CLIENT_COMMAND, "command"},
			{CLIENT_NETWORK_EVENT, "network event"},
			{CLIENT_ELEMENTS_REMOVED, "elements removed by the client"},
			{CLIENT_QUIT, "quit"},
			{CLIENT_KEY_EVENT, "key event"},
			{CLIENT_SYNCER_REQUEST, "syncer request"},
			{CLIENT_ELEMENT_STREAMING, "element streaming on or off"},
			{CLIENT_ENTER_EXIT_VEHICLE, "enter or exit vehicle request"},
			{CLIENT_PED_WASTED, "ped wasted"},
			{CLIENT_VEHICLE_CREATION_REQUEST, "vehicle creation request"},
			{CLIENT_PED_CREATION_REQUEST, "ped creation request"},
			{CLIENT_VEHICLE_ENGINE, "vehicle engine"},
			{CLIENT_VEHICLE_SECOND_FLAG, "vehicle second flag"},
			{CLIENT_PED_FALL, "ped report"},
			{CLIENT_PED_JUMP, "ped report"},
			{CLIENT_PED_CROUCH, "ped report"},
			{CLIENT_PED_UNCROUCH, "ped report"},
			{CLIENT_PED_REPORT_128, "ped report"},
			{CLIENT_PICKUP_COLLECTED, "pickup collected"},
			{CLIENT_SESSION_RELAY, "session message"},
			{CLIENT_SESSION_STATE, "session message"},
			{CLIENT_SESSION_REQUEST, "session message"},
			{CLIENT_SESSION_DATA, "session message"},
			{CLIENT_SESSION_DATA_QUERY, "session message"},
			{CLIENT_SESSION_TAGGED_RELAY, "session message"},
			{CLIENT_PED_REPORT_144, "ped report"},
			{CLIENT_PED_REPORT_145, "ped report"},
			{CLIENT_PED_REPORT_146, "ped report"},
			{CLIENT_PED_REPORT_147, "ped report"},
			{CLIENT_PED_REPORT_148, "ped report"},
			{CLIENT_ANTICHEAT_REPLY, "anticheat reply"},
			{CLIENT_CAMERA_INTERIOR, "camera interior"},
			{CLIENT_SESSION_ENTER, "session message"},
			{CLIENT_DUN_NETWORK_EVENT, "Dun network event"},
		};

		// Taking the table by array reference lets the compiler deduce its length N, so callers
		// pass the table itself and std::end finds its last row without a separate count.
		template<size_t N>
		const char* FindName(const tMessageName (&names)[N], uint32_t id)
		{
			// The comparator orders a row against a bare id, so lower_bound can search by id alone
			// and returns the first row whose id is not below the one asked for. For example, if a
			// table held ids 3, 5 and 9 and 6 were asked for, it would return the row for 9.
			auto it = std::lower_bound(std::begin(names), std::end(names), id,
				[](const tMessageName& entry, uint32_t value) { return entry.m_uiId < value; });
			// Both checks are needed: an id above every row leaves the iterator at the end, and an
			// absent id in range lands on the next larger row, as in the 6-to-9 case, which the
			// equality test rejects.
			return it != std::end(names) && it->m_uiId == id ? it->m_szName : nullptr;
		}
	}

	// Returns null for any id not listed; callers must check before printing.
	const char* GetServerMessageName(uint32_t id)
	{
		return FindName(g_ServerMessages, id);
	}

	// Uses the client table, so a number can name one message here and a different one on the
	// server side.
	const char* GetClientMessageName(uint32_t id)
	{
		return FindName(g_ClientMessages, id);
	}
}
