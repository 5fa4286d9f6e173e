#pragma once

#include <cstdint>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CNetMachine;
	class CNetMachines;
	class Packet;
	struct CServerSettings;
	struct COrdexSettings;

	// The shared world clock, the weather, the world timer and the bridge of the first title,
	// kept in step on every client of the served game.
	class CWorld : public CBaseObject
	{
	public:
		// Clients hear clock, weather and timer again this often, whatever else happens.
		static constexpr double kResyncSeconds = 10.0;
		static constexpr uint32_t kMinutesPerHour = 60;
		static constexpr uint32_t kHoursPerDay = 24;
		// Thousandths of a game minute.
		static constexpr double kFractionPerMinute = 1000.0;
		// Only clients of this title have the bridge.
		static constexpr int32_t kBridgeGame = 1;

		// The settings and the client table belong to the server, which outlives its world;
		// millisecondsNow starts the world timer.
		CWorld(const CNetMachines& clients, const CServerSettings& settings, const COrdexSettings& gameSettings,
			uint32_t millisecondsNow);

		// Once per frame: delta in seconds (never more than a sixteenth), the time stamp in
		// milliseconds since process start.
		void Process(double delta, uint32_t millisecondsNow);
		// What a client hears when it has joined: minute duration, clock, weather (at once),
		// world timer, bridge.
		void SyncJoinedClient(CNetMachine* pClient);

		void SyncClock(CNetMachine* pClient);
		void SyncWeather(CNetMachine* pClient, bool force);
		void SyncTimer(CNetMachine* pClient);
		void SyncTavBridge(CNetMachine* pClient);
		void SyncMinuteDuration(CNetMachine* pClient);

		uint32_t GetDay() const { return m_uiDay; }
		// Sent with nothing: clients learn the day from nowhere.
		void SetDay(uint32_t day) { m_uiDay = day; }
		uint8_t GetHour() const { return m_ucHour; }
		// Wraps into 0..23; whole days (also negative ones) move the day.
		void SetHour(int32_t hour);
		uint8_t GetMinute() const { return m_ucMinute; }
		// Wraps into 0..59; whole hours carry into the hour and the day.
		void SetMinute(int32_t minute);
		double GetMinuteFraction() const { return m_dMinuteFraction; }
		// Seconds of the current game minute, from the fraction.
		double GetSecond() const;
		// Seconds become thousandths of a minute; whole minutes carry. Not a number: ignored.
		void SetSecond(double second);
		double GetMinuteDuration() const { return m_dMinuteDuration; }
		// Every matching client hears the new duration. Zero, negative or not a number stops
		// the clock rather than dividing by it.
		void SetMinuteDuration(double seconds);

		uint8_t GetWeather() const { return m_ucWeather; }
		// Clients change over by the game's own transition, at the next frame.
		void SetWeather(int32_t weather);
		// Clients change at once, at the next frame.
		void ForceWeather(int32_t weather);

		uint64_t GetWorldTimer() const { return m_uiWorldTimer; }
		bool IsTavBridgeEnabled() const { return m_uiBridgeState != 0; }
		void SetTavBridgeEnabled(bool enabled);

	private:
		// Whole game minutes (any sign, any size) carried into minute, hour and day.
		void CarryMinutes(double minutes);
		// Splits the fraction into whole minutes and the rest below one minute.
		void NormaliseFraction();
		// The clients in slots 0 up to the maximum players that run the served game.
		template<class Function>
		void ForEachMatchingClient(Function function);
		bool IsMatching(const CNetMachine* pClient) const;
		void SendToClient(CNetMachine* pClient, Packet& packet);

		const CNetMachines& m_Clients;
		const CServerSettings& m_Settings;
		const COrdexSettings& m_GameSettings;
		uint8_t m_ucWeather = 0;
		bool m_bForceWeather = false;
		bool m_bWeatherChanged = false;
		uint32_t m_uiDay = 0;
		uint8_t m_ucHour = 0;
		uint8_t m_ucMinute = 0;
		double m_dMinuteFraction = 0.0; // 0 <= fraction < 1000
		double m_dMinuteDuration = 1.0; // real seconds per game minute
		bool m_bClockChanged = false;
		uint32_t m_uiLastMillisecond;
		uint64_t m_uiWorldTimer = 0;
		uint64_t m_uiBridgeState = 1; // 0: off; else the world timer when it was switched on, or 1
		double m_dResyncAccumulator = 0.0;
	};
}
