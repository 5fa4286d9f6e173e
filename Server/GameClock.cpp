/*
 * Keeps the world's game clock (hour, minute, a sub-minute fraction and a day count), the weather,
 * a millisecond world timer and a bridge state, and sends them to clients. Setters mostly just
 * mark changes. Process advances the clock from elapsed seconds, forces a resend every
 * kResyncSeconds, then sends the clock and weather once per change. Sends reach only clients whose
 * game equals the configured game, in slots below the player limit. SyncJoinedClient sends
 * everything at once to a new client.
 */
#include "GameClock.h"

#include <algorithm>
#include <cmath>

#include "OrdexSettings.h"
#include "ServerSettings.h"
#include "Engine/BinaryStream.h"
#include "Multiplayer/NetMachine.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		constexpr double kMinutesPerDay = CWorld::kMinutesPerHour * CWorld::kHoursPerDay;
		constexpr double kTwoTo32 = 4294967296.0;

		// Milliseconds per game minute as the clients take it; anything a script may set
		// (negative, huge, not a number) becomes a value the field can hold.
		uint32_t MinuteDurationMilliseconds(double seconds)
		{
			// Example: 1.5 s gives 1500. NaN, zero and negative values fail the test and give 0,
			// and about 4,294,968 s or more saturates at UINT32_MAX.
			double milliseconds = seconds * 1000.0;
			if (!(milliseconds > 0.0))
				return 0;
			return milliseconds >= kTwoTo32 ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
		}
	}

	CWorld::CWorld(const CNetMachines& clients, const CServerSettings& settings, const COrdexSettings& gameSettings,
		uint32_t millisecondsNow)
		: m_Clients(clients), m_Settings(settings), m_GameSettings(gameSettings), m_uiLastMillisecond(millisecondsNow)
	{
	}

	bool CWorld::IsMatching(const CNetMachine* pClient) const
	{
		return pClient && pClient->GetGame() == m_Settings.m_iGame;
	}

	template<class Function>
	void CWorld::ForEachMatchingClient(Function function)
	{
		// A negative player limit visits no slot, and a limit above the slot count stops at the
		// slot count. No game filter is applied here; SendToClient does that.
		int32_t end = std::clamp(m_Settings.m_iMaxPlayers, 0, CNetMachines::kSlotCount);
		for (int32_t index = 0; index < end; ++index)
		{
			if (CNetMachine* pClient = m_Clients.Get(index))
				function(pClient);
		}
	}

	void CWorld::SendToClient(CNetMachine* pClient, Packet& packet)
	{
		if (IsMatching(pClient))
			pClient->SendPacket(&packet);
	}

	void CWorld::Process(double delta, uint32_t millisecondsNow)
	{
		// The 32-bit difference stays right across the wrap of the millisecond counter.
		m_uiWorldTimer += static_cast<uint32_t>(millisecondsNow - m_uiLastMillisecond);
		m_uiLastMillisecond = millisecondsNow;
		m_dResyncAccumulator += delta;

		// A minute of no length (or of no number) stops the clock instead of dividing by it.
		if (m_dMinuteDuration > 0.0 && delta > 0.0)
		{
			// Example: a 0.5 s delta with a 1 s minute adds half of kFractionPerMinute, and
			// NormaliseFraction then carries whole minutes into the minute and hour.
			double advance = delta / m_dMinuteDuration * kFractionPerMinute;
			if (std::isfinite(advance))
			{
				m_dMinuteFraction += advance;
				NormaliseFraction();
			}
		}

		// A resync marks the clock and weather as changed, so the blocks below send them in this
		// same call, after the timer.
		if (m_dResyncAccumulator > kResyncSeconds)
		{
			m_bWeatherChanged = true;
			m_bClockChanged = true;
			ForEachMatchingClient([this](CNetMachine* pClient) { SyncTimer(pClient); });
			m_dResyncAccumulator = 0.0;
		}
		if (m_bClockChanged)
		{
			ForEachMatchingClient([this](CNetMachine* pClient) { SyncClock(pClient); });
			m_bClockChanged = false;
		}
		if (m_bWeatherChanged)
		{
			// Periodic resends keep the last force flag; only a joining client always gets a
			// forced weather message.
			ForEachMatchingClient([this](CNetMachine* pClient) { SyncWeather(pClient, m_bForceWeather); });
			m_bWeatherChanged = false;
		}
	}

	void CWorld::SyncJoinedClient(CNetMachine* pClient)
	{
		SyncMinuteDuration(pClient);
		SyncClock(pClient);
		SyncWeather(pClient, true);
		SyncTimer(pClient);
		SyncTavBridge(pClient);
	}

	void CWorld::SyncClock(CNetMachine* pClient)
	{
		if (!m_GameSettings.m_bTimeSync)
			return;
		Packet packet(SERVER_CLOCK);
		CBinaryWriter writer(&packet);
		writer.WriteUInt8(m_ucHour);
		writer.WriteUInt8(m_ucMinute);
		// The fraction goes out truncated to 16 bits; the day count is not sent.
		writer.WriteUInt16(static_cast<uint16_t>(m_dMinuteFraction));
		SendToClient(pClient, packet);
	}

	void CWorld::SyncWeather(CNetMachine* pClient, bool force)
	{
		if (!m_GameSettings.m_bWeatherSync)
			return;
		Packet packet(SERVER_WEATHER);
		CBinaryWriter writer(&packet);
		writer.WriteUInt8(force ? 1 : 0);
		writer.WriteUInt8(m_ucWeather);
		SendToClient(pClient, packet);
	}

	void CWorld::SyncTimer(CNetMachine* pClient)
	{
		Packet packet(SERVER_WORLD_TIMER);
		CBinaryWriter(&packet).WriteUInt64(m_uiWorldTimer);
		SendToClient(pClient, packet);
	}

	void CWorld::SyncTavBridge(CNetMachine* pClient)
	{
		// Only clients of kBridgeGame get the bridge state, and SendToClient also requires the
		// configured game.
		if (!pClient || pClient->GetGame() != kBridgeGame)
			return;
		Packet packet(SERVER_BRIDGE_STATE);
		CBinaryWriter(&packet).WriteUInt64(m_uiBridgeState);
		SendToClient(pClient, packet);
	}

	void CWorld::SyncMinuteDuration(CNetMachine* pClient)
	{
		Packet packet(SERVER_MINUTE_DURATION);
		CBinaryWriter(&packet).WriteUInt32(MinuteDurationMilliseconds(m_dMinuteDuration));
		SendToClient(pClient, packet);
	}

	void CWorld::SetHour(int32_t hour)
	{
		// Zeroing the hour and carrying the new hours as minutes keeps the minute and wraps the
		// hour. At :30, SetHour(25) gives 01:30 and adds a day, and SetHour(-1) gives 23:30 and
		// steps the day back by one.
		m_ucHour = 0;
		CarryMinutes(static_cast<double>(hour) * kMinutesPerHour);
		m_bClockChanged = true;
	}

	void CWorld::SetMinute(int32_t minute)
	{
		// Example: at 10:xx, SetMinute(75) carries to 11:15.
		m_ucMinute = 0;
		CarryMinutes(minute);
		m_bClockChanged = true;
	}

	double CWorld::GetSecond() const
	{
		// Counts whole fraction units only; a fraction of half kFractionPerMinute reads as 30
		// seconds.
		return std::trunc(m_dMinuteFraction) / kFractionPerMinute * 60.0;
	}

	void CWorld::SetSecond(double second)
	{
		// Seconds outside one minute carry: SetSecond(90) sets one and a half minutes of fraction,
		// which normalises to half a minute with one minute carried; NaN or infinite input is
		// ignored.
		double fraction = std::trunc(second / 60.0 * kFractionPerMinute);
		if (!std::isfinite(fraction))
			return;
		m_dMinuteFraction = fraction;
		NormaliseFraction();
		m_bClockChanged = true;
	}

	void CWorld::SetMinuteDuration(double seconds)
	{
		// Stored as given. Each message clamps it to a sendable value, and Process stops the clock
		// while it is not positive.
		m_dMinuteDuration = seconds;
		ForEachMatchingClient([this](CNetMachine* pClient) { SyncMinuteDuration(pClient); });
	}

	void CWorld::SetWeather(int32_t weather)
	{
		m_ucWeather = static_cast<uint8_t>(weather);
		m_bForceWeather = false;
		m_bWeatherChanged = true;
	}

	void CWorld::ForceWeather(int32_t weather)
	{
		m_ucWeather = static_cast<uint8_t>(weather);
		m_bForceWeather = true;
		m_bWeatherChanged = true;
	}

	void CWorld::SetTavBridgeEnabled(bool enabled)
	{
		// The state is the world timer at the moment of enabling, at least 1 so that an enabled
		// bridge never reads as 0.
		m_uiBridgeState = enabled ? std::max<uint64_t>(m_uiWorldTimer, 1) : 0;
		ForEachMatchingClient([this](CNetMachine* pClient) { SyncTavBridge(pClient); });
	}

	void CWorld::NormaliseFraction()
	{
		// Flooring makes a negative fraction borrow: -0.25 of a minute becomes 0.75 with one
		// minute carried back.
		double minutes = std::floor(m_dMinuteFraction / kFractionPerMinute);
		m_dMinuteFraction -= minutes * kFractionPerMinute;
		// Rounding at the extremes must not leave the fraction outside one minute.
		m_dMinuteFraction = std::clamp(m_dMinuteFraction, 0.0, std::nextafter(kFractionPerMinute, 0.0));
		CarryMinutes(minutes);
	}

	void CWorld::CarryMinutes(double minutes)
	{
		// Works in doubles so that huge or negative counts wrap instead of overflowing; a
		// non-finite total leaves the clock untouched.
		double total = m_ucHour * static_cast<double>(kMinutesPerHour) + m_ucMinute + minutes;
		if (!std::isfinite(total))
			return;
		double days = std::floor(total / kMinutesPerDay);
		// The clamp keeps the minute of the day within 0 to 1439 when rounding lands on the
		// boundary.
		double rest = std::clamp(total - days * kMinutesPerDay, 0.0, kMinutesPerDay - 1.0);
		auto minuteOfDay = static_cast<uint32_t>(rest);
		m_ucHour = static_cast<uint8_t>(minuteOfDay / kMinutesPerHour);
		m_ucMinute = static_cast<uint8_t>(minuteOfDay % kMinutesPerHour);
		// The day count wraps like the 32-bit number it is, backwards too.
		double wrapped = std::fmod(days, kTwoTo32);
		if (wrapped < 0.0)
			wrapped += kTwoTo32;
		m_uiDay += static_cast<uint32_t>(wrapped);
	}
}
