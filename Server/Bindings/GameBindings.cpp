/*
 * Sets up the game namespace "ordex" with its alias "game": a World class, the element kinds'
 * bindings, the clock and weather properties, the session bindings, the game's settings under
 * "server" and the element type defines. The world natives get the CWorld as user data and the
 * settings natives the COrdexSettings, so each cast here must match the pointer passed at
 * registration.
 */
#include "GameBindings.h"

#include "ElementKindBindings.h"
#include "HostBindings.h"
#include "SessionBindings.h"
#include "Engine/DefineHandlers.h"
#include "Server/OrdexServer.h"

namespace Vantor3D
{
	namespace
	{
		// Each kind's code holds its own bit and the bits of all its ancestors.
		constexpr CDefineHandlers::tEntry<int32_t> kElementTypes[] = {
			{"ELEMENT_ELEMENT", 0},
			{"ELEMENT_TRANSFORMABLE", 2},
			{"ELEMENT_ENTITY", 6},
			{"ELEMENT_PHYSICAL", 14},
			{"ELEMENT_PED", 30},
			{"ELEMENT_PLAYER", 94},
			{"ELEMENT_VEHICLE", 142},
			{"ELEMENT_BLIP", 258},
			{"ELEMENT_OBJECT", 526},
			{"ELEMENT_BUILDING", 1030},
			{"ELEMENT_TRAIN", 2190},
			{"ELEMENT_PICKUP", 4098},
		};

		CWorld& World(void* pUser)
		{
			return *static_cast<CWorld*>(pUser);
		}

		template<auto Getter>
		bool GetWorldValue(CNativeState* pState, int, void* pUser)
		{
			AddResult(pState, (World(pUser).*Getter)());
			return true;
		}

		// Reads the setter's value as T and hands it to the world.
		template<class T, auto Setter>
		bool SetWorldValue(CNativeState* pState, int, void* pUser)
		{
			// A failed read returns before value, left uninitialised, is ever used.
			T value;
			if (!pState->CheckNumber(0, value))
				return false;
			(World(pUser).*Setter)(value);
			return true;
		}

		COrdexSettings& Settings(void* pUser)
		{
			return *static_cast<COrdexSettings*>(pUser);
		}

		template<auto Member>
		bool GetGameSetting(CNativeState* pState, int, void* pUser)
		{
			AddResult(pState, Settings(pUser).*Member);
			return true;
		}

		template<float COrdexSettings::*Member>
		bool SetGameDistance(CNativeState* pState, int, void* pUser)
		{
			// Writes straight into the settings field through CheckNumber; nothing else is
			// notified of the change.
			return pState->CheckNumber(0, Settings(pUser).*Member);
		}

		void RegisterWorldFunctions(ReflectedNamespace& game, CWorld* pWorld)
		{
			ReflectedNamespace* pTime = game.AddNamespace("time");
			pTime->AddProperty(pWorld, "minuteDuration", ARGUMENT_DOUBLE, GetWorldValue<&CWorld::GetMinuteDuration>,
				SetWorldValue<double, &CWorld::SetMinuteDuration>);
			pTime->AddProperty(pWorld, "hour", ARGUMENT_INTEGER, GetWorldValue<&CWorld::GetHour>,
				SetWorldValue<int32_t, &CWorld::SetHour>);
			pTime->AddProperty(pWorld, "minute", ARGUMENT_INTEGER, GetWorldValue<&CWorld::GetMinute>,
				SetWorldValue<int32_t, &CWorld::SetMinute>);
			pTime->AddProperty(pWorld, "second", ARGUMENT_DOUBLE, GetWorldValue<&CWorld::GetSecond>,
				SetWorldValue<double, &CWorld::SetSecond>);
			pTime->AddProperty(pWorld, "day", ARGUMENT_INTEGER, GetWorldValue<&CWorld::GetDay>,
				SetWorldValue<uint32_t, &CWorld::SetDay>);

			game.AddProperty(pWorld, "weather", ARGUMENT_INTEGER, GetWorldValue<&CWorld::GetWeather>,
				SetWorldValue<int32_t, &CWorld::SetWeather>);
			// forceWeather reuses the setter native as a function: it reads argument 0 as int32_t,
			// calls ForceWeather and returns nothing.
			game.RegisterFunction("forceWeather", "i", SetWorldValue<int32_t, &CWorld::ForceWeather>, pWorld);
			game.AddProperty(pWorld, "tavBridgeEnabled", ARGUMENT_BOOLEAN, GetWorldValue<&CWorld::IsTavBridgeEnabled>,
				[](CNativeState* pState, int, void* pUser) {
					bool enabled;
					if (!pState->CheckBoolean(0, enabled))
						return false;
					World(pUser).SetTavBridgeEnabled(enabled);
					return true;
				});
		}

		void RegisterGameSettings(ReflectedNamespace& server, COrdexSettings* pSettings)
		{
			using S = COrdexSettings;
			server.AddProperty(pSettings, "pickupStreamInDistance", ARGUMENT_FLOAT,
				GetGameSetting<&S::m_fPickupStreamInDistance>, SetGameDistance<&S::m_fPickupStreamInDistance>);
			server.AddProperty(pSettings, "pickupStreamOutDistance", ARGUMENT_FLOAT,
				GetGameSetting<&S::m_fPickupStreamOutDistance>, SetGameDistance<&S::m_fPickupStreamOutDistance>);
			server.AddProperty(pSettings, "syncLocalEntities", ARGUMENT_BOOLEAN, GetGameSetting<&S::m_bSyncLocalEntities>,
				nullptr);
		}
	}

	void RegisterGameBindings(COrdexServer& server)
	{
		ReflectedNamespace& global = server.GetScripting().GetGlobal();
		ReflectedNamespace* pGame = global.AddNamespace("ordex");
		pGame->SetAlias("game");
		// World is created before the kinds' classes so they follow it, and the element class
		// comes from CHostBindings, so CHostBindings::Register must already have run.
		server.GetWorld().SetReflectedClass(pGame->NewClass("World"));
		// The element kinds' classes follow World.
		CHostBindings& host = server.GetBindings();
		RegisterElementKindBindings(global, *pGame, server.GetManager(), host.GetElementClass(), host.GetClientClass());
		RegisterWorldFunctions(*pGame, &server.GetWorld());
		RegisterSessionBindings(*pGame, server);
		RegisterGameSettings(*global.AddNamespace("server"), &server.GetGameSettings());
		server.GetDefines().Define(kElementTypes);
	}
}
