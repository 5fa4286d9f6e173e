// The world clock and weather: time arithmetic, the frame step and what clients hear.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Multiplayer/NetMachine.h"
#include "Network/MessageIds.h"
#include "Server/GameClock.h"
#include "Server/OrdexServer.h"
#include "support/RecordingNetSystem.h"

using namespace Vantor3D;
using namespace Vantor3D::Testing;

namespace
{
	using Bytes = std::vector<uint8_t>;

	// The longest step a frame ever takes.
	constexpr double kFrame = 0.0625;

	void* PeerOf(int32_t index)
	{
		return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + index));
	}

	class GameClock : public ::testing::Test
	{
	protected:
		// The last argument is the millisecond count the world timer is measured from, so a world
		// built here starts with a timer of 0.
		GameClock() : m_World(m_Clients, m_Settings, m_GameSettings, 0) {}

		CNetMachine* AddClient(int32_t index, int32_t game)
		{
			Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine(&m_Net));
			pClient->SetIndex(index);
			pClient->SetGame(game);
			pClient->SetPeer(PeerOf(index));
			m_Clients.Place(pClient);
			return pClient;
		}

		// Runs frames of kFrame seconds with a matching millisecond clock.
		void Run(double seconds)
		{
			// Sixty seconds gives 960 frames; each adds 62 ms, a little less than kFrame's 62.5,
			// so the millisecond clock lags the frame seconds.
			for (int frames = static_cast<int>(std::lround(seconds / kFrame)); frames > 0; --frames)
			{
				m_uiMilliseconds += 62;
				m_World.Process(kFrame, m_uiMilliseconds);
			}
		}

		std::vector<uint32_t> IdsTo(int32_t index) const
		{
			std::vector<uint32_t> ids;
			for (const tSentMessage& message : m_Net.m_Sent)
			{
				if (message.m_pPeer == PeerOf(index))
					ids.push_back(message.m_uiId);
			}
			return ids;
		}

		CRecordingNetSystem m_Net;
		CNetMachines m_Clients;
		CServerSettings m_Settings;
		COrdexSettings m_GameSettings;
		CWorld m_World;
		uint32_t m_uiMilliseconds = 0;
	};

	// Holds a start time, the value given to a setter, and the hour, minute and day expected
	// afterwards.
	struct tTimeCase
	{
		uint8_t m_ucHour;
		uint8_t m_ucMinute;
		int32_t m_iValue;
		uint8_t m_ucExpectedHour;
		uint8_t m_ucExpectedMinute;
		uint32_t m_uiExpectedDay;
	};
}

TEST_F(GameClock, SixtySecondsOfFramesAreOneGameHourAtOneSecondPerMinute)
{
	Run(60.0);
	EXPECT_EQ(m_World.GetHour(), 1);
	EXPECT_EQ(m_World.GetMinute(), 0);
}

TEST_F(GameClock, TwoSecondMinutesAdvanceOneMinuteEveryTwoSeconds)
{
	m_World.SetMinuteDuration(2.0);
	Run(2.0);
	EXPECT_EQ(m_World.GetMinute(), 1);
	Run(4.0);
	EXPECT_EQ(m_World.GetMinute(), 3);
}

TEST_F(GameClock, DaysRollOverAtMidnight)
{
	m_World.SetHour(23);
	m_World.SetMinute(59);
	// At one second per minute, one second passes midnight and raises the day from 0 to 1.
	Run(1.0);
	EXPECT_EQ(m_World.GetHour(), 0);
	EXPECT_EQ(m_World.GetMinute(), 0);
	EXPECT_EQ(m_World.GetDay(), 1u);
}

TEST_F(GameClock, SettingHourAndMinuteWrapsAndCarries)
{
	// Sets the clock to the case's time on day 5, then applies the value with setter.
	auto check = [this](const tTimeCase& timeCase, void (CWorld::*setter)(int32_t)) {
		CWorld world(m_Clients, m_Settings, m_GameSettings, 0);
		world.SetDay(5);
		world.SetHour(timeCase.m_ucHour);
		world.SetMinute(timeCase.m_ucMinute);
		(world.*setter)(timeCase.m_iValue);
		EXPECT_EQ(world.GetHour(), timeCase.m_ucExpectedHour) << timeCase.m_iValue;
		EXPECT_EQ(world.GetMinute(), timeCase.m_ucExpectedMinute) << timeCase.m_iValue;
		EXPECT_EQ(world.GetDay(), timeCase.m_uiExpectedDay) << timeCase.m_iValue;
	};
	// Hours outside 0..23 carry into the day. From 10:30 on day 5, hour 25 gives 01:30 on day 6
	// and hour -25 gives 23:30 on day 3.
	const tTimeCase hours[] = {
		{10, 30, 25, 1, 30, 6},
		{10, 30, -1, 23, 30, 4},
		{10, 30, -25, 23, 30, 3},
		{10, 30, 48, 0, 30, 7},
	};
	for (const tTimeCase& hourCase : hours)
		check(hourCase, &CWorld::SetHour);
	// Minutes replace the current minute and carry into hours and days: 125 from 10:30 gives
	// 12:05, and -1 at 00:00 gives 23:59 of the day before.
	const tTimeCase minutes[] = {
		{10, 30, 125, 12, 5, 5},
		{10, 30, -1, 9, 59, 5},
		{0, 0, -1, 23, 59, 4},
		{23, 0, 60, 0, 0, 6},
	};
	for (const tTimeCase& minuteCase : minutes)
		check(minuteCase, &CWorld::SetMinute);
}

TEST_F(GameClock, TheDayBeforeDayZeroWrapsLikeA32BitCount)
{
	// The day is unsigned, so stepping back from day 0 gives the largest 32-bit value.
	m_World.SetHour(-1);
	EXPECT_EQ(m_World.GetDay(), std::numeric_limits<uint32_t>::max());
	EXPECT_EQ(m_World.GetHour(), 23);
}

TEST_F(GameClock, SecondsBecomeThousandthsOfAMinute)
{
	// The fraction counts thousandths of a minute, so 30 s is 500. 150 s carries two minutes and
	// leaves 30 s, -30 s borrows one minute and gives minute 1 with 500, and NaN leaves the clock
	// as it was.
	m_World.SetSecond(30.0);
	EXPECT_EQ(m_World.GetMinuteFraction(), 500.0);
	EXPECT_EQ(m_World.GetSecond(), 30.0);
	m_World.SetSecond(150.0);
	EXPECT_EQ(m_World.GetMinute(), 2);
	EXPECT_EQ(m_World.GetMinuteFraction(), 500.0);
	m_World.SetSecond(-30.0);
	EXPECT_EQ(m_World.GetMinute(), 1);
	EXPECT_EQ(m_World.GetMinuteFraction(), 500.0);
	m_World.SetSecond(std::nan(""));
	EXPECT_EQ(m_World.GetMinute(), 1);
	EXPECT_EQ(m_World.GetMinuteFraction(), 500.0);
}

TEST_F(GameClock, AMinuteOfNoLengthStopsTheClockButNotTheTimer)
{
	// Zero, negative, NaN and subnormal durations all freeze the time of day, while the world
	// timer still follows the millisecond argument up to 124.
	const double durations[] = {0.0, -1.0, std::nan(""), 1e-310};
	for (double duration : durations)
	{
		CWorld world(m_Clients, m_Settings, m_GameSettings, 0);
		world.SetHour(6);
		world.SetMinuteDuration(duration);
		world.Process(kFrame, 62);
		world.Process(kFrame, 124);
		EXPECT_EQ(world.GetHour(), 6) << duration;
		EXPECT_EQ(world.GetMinute(), 0) << duration;
		EXPECT_EQ(world.GetMinuteFraction(), 0.0) << duration;
		EXPECT_EQ(world.GetWorldTimer(), 124u) << duration;
	}
}

TEST_F(GameClock, HugeSettingsStayInsideTheClock)
{
	// At 1e-300 s per minute, one frame would be a vast count of minutes, yet hour, minute and
	// fraction must still land in range.
	m_World.SetMinuteDuration(1e-300);
	m_World.Process(kFrame, 62);
	EXPECT_LT(m_World.GetHour(), 24);
	EXPECT_LT(m_World.GetMinute(), 60);
	EXPECT_GE(m_World.GetMinuteFraction(), 0.0);
	EXPECT_LT(m_World.GetMinuteFraction(), 1000.0);
	m_World.SetSecond(1e300);
	EXPECT_LT(m_World.GetHour(), 24);
	EXPECT_LT(m_World.GetMinuteFraction(), 1000.0);
}

TEST_F(GameClock, TheWorldTimerAddsMillisecondsAcrossTheCounterWrap)
{
	// The timer is the millisecond count minus the starting count, taken modulo 2^32: 0x100 -
	// 0xFFFFFF00 wraps to 0x200.
	CWorld world(m_Clients, m_Settings, m_GameSettings, 0xFFFFFF00u);
	world.Process(0.0, 0x100);
	EXPECT_EQ(world.GetWorldTimer(), 0x200u);
}

TEST_F(GameClock, AJoinedClientHearsDurationClockWeatherTimerAndBridgeInOrder)
{
	CNetMachine* pClient = AddClient(0, 1);
	m_World.SetHour(10);
	m_World.SetMinute(30);
	m_World.SetSecond(30.0);
	m_World.SetWeather(4);
	m_World.SyncJoinedClient(pClient);
	ASSERT_EQ(m_Net.Ids(),
		(std::vector<uint32_t>{SERVER_MINUTE_DURATION, SERVER_CLOCK, SERVER_WEATHER, SERVER_WORLD_TIMER,
			SERVER_BRIDGE_STATE}));
	// 0x3E8 is 1000, the one-second minute duration in milliseconds, sent little-endian.
	EXPECT_EQ(m_Net.m_Sent[0].m_Payload, (Bytes{0xE8, 0x03, 0x00, 0x00}));
	// Hour 10 and minute 30 are followed by the fraction 500 (0x01F4), little-endian.
	EXPECT_EQ(m_Net.m_Sent[1].m_Payload, (Bytes{10, 30, 0xF4, 0x01}));
	EXPECT_EQ(m_Net.m_Sent[2].m_Payload, (Bytes{1, 4}));
	// No frame has run yet, so the timer is all zeros.
	EXPECT_EQ(m_Net.m_Sent[3].m_Payload, Bytes(8, 0));
	EXPECT_EQ(m_Net.m_Sent[4].m_Payload, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
	// Every message goes reliably, at low priority, on channel 0, and only to the joining client's
	// peer.
	for (const tSentMessage& message : m_Net.m_Sent)
	{
		EXPECT_EQ(message.m_pPeer, PeerOf(0));
		EXPECT_EQ(message.m_Priority, PACKETPRIORITY_LOW);
		EXPECT_EQ(message.m_Flags, PACKETFLAG_RELIABLE);
		EXPECT_EQ(message.m_ucChannel, 0);
	}
}

TEST_F(GameClock, SyncSettingsAndTheGameDecideWhatIsSent)
{
	// The client on the server's game (3), with time and weather sync off, still hears the minute
	// duration and the timer, while a client of another game hears nothing.
	m_Settings.m_iGame = 3;
	m_GameSettings.m_bTimeSync = false;
	m_GameSettings.m_bWeatherSync = false;
	CNetMachine* pClient = AddClient(0, 3);
	CNetMachine* pStranger = AddClient(1, 1);
	m_World.SyncJoinedClient(pClient);
	m_World.SyncJoinedClient(pStranger);
	EXPECT_EQ(IdsTo(0), (std::vector<uint32_t>{SERVER_MINUTE_DURATION, SERVER_WORLD_TIMER}));
	EXPECT_TRUE(IdsTo(1).empty());
}

TEST_F(GameClock, ChangesGoOutOnceAtTheNextFrame)
{
	AddClient(0, 1);
	AddClient(1, 3);
	// Two weather changes and an hour change before one frame produce one clock message and one
	// weather message. The weather message carries the last value, 9, and only client 0, whose
	// game matches the default settings, receives them.
	m_World.SetWeather(7);
	m_World.SetWeather(9);
	m_World.SetHour(12);
	EXPECT_TRUE(m_Net.m_Sent.empty());
	m_World.Process(kFrame, 62);
	EXPECT_EQ(IdsTo(0), (std::vector<uint32_t>{SERVER_CLOCK, SERVER_WEATHER}));
	EXPECT_EQ(m_Net.m_Sent[1].m_Payload, (Bytes{0, 9}));
	EXPECT_TRUE(IdsTo(1).empty());
	// A frame with no change sends nothing more.
	m_World.Process(kFrame, 124);
	EXPECT_EQ(m_Net.m_Sent.size(), 2u);

	// ForceWeather produces a weather message with first byte 1, and changing only the day
	// produces no clock message.
	m_World.ForceWeather(3);
	m_World.SetDay(40);
	m_World.Process(kFrame, 186);
	ASSERT_EQ(m_Net.m_Sent.size(), 3u);
	EXPECT_EQ(m_Net.m_Sent[2].m_uiId, SERVER_WEATHER);
	EXPECT_EQ(m_Net.m_Sent[2].m_Payload, (Bytes{1, 3}));
}

TEST_F(GameClock, EveryTenSecondsClientsHearTimerClockAndWeatherAgain)
{
	AddClient(0, 1);
	// Exactly ten seconds of frames send nothing. The next frame goes past ten seconds of frame
	// time and sends the timer, clock and weather refresh.
	Run(10.0);
	EXPECT_TRUE(m_Net.m_Sent.empty());
	Run(kFrame);
	EXPECT_EQ(IdsTo(0), (std::vector<uint32_t>{SERVER_WORLD_TIMER, SERVER_CLOCK, SERVER_WEATHER}));
	EXPECT_EQ(m_Net.m_Sent[2].m_Payload, (Bytes{0, 0}));
	// Another ten seconds of frames is not yet enough for the next refresh.
	Run(10.0);
	EXPECT_EQ(m_Net.m_Sent.size(), 3u);
}

TEST_F(GameClock, OnlySlotsBelowTheMaximumPlayersAreServed)
{
	// With two player slots, index 2 is outside them and gets nothing. SetMinuteDuration sends at
	// once rather than at the next frame.
	m_Settings.m_iMaxPlayers = 2;
	AddClient(1, 1);
	AddClient(2, 1);
	m_World.SetMinuteDuration(2.5);
	EXPECT_EQ(IdsTo(1), (std::vector<uint32_t>{SERVER_MINUTE_DURATION}));
	// 0x9C4 is 2500, the 2.5 s duration in milliseconds.
	EXPECT_EQ(m_Net.m_Sent[0].m_Payload, (Bytes{0xC4, 0x09, 0x00, 0x00}));
	EXPECT_TRUE(IdsTo(2).empty());
}

TEST_F(GameClock, TheBridgeRemembersWhenItWasSwitchedOn)
{
	AddClient(0, 1);
	EXPECT_TRUE(m_World.IsTavBridgeEnabled());
	m_World.SetTavBridgeEnabled(false);
	EXPECT_FALSE(m_World.IsTavBridgeEnabled());
	// Moves the millisecond clock to 5000 without advancing game time, so the switch-on that
	// follows is stamped 5000.
	m_World.Process(0.0, 5000);
	m_World.SetTavBridgeEnabled(true);
	ASSERT_EQ(IdsTo(0), (std::vector<uint32_t>{SERVER_BRIDGE_STATE, SERVER_BRIDGE_STATE}));
	EXPECT_EQ(m_Net.m_Sent[0].m_Payload, Bytes(8, 0));
	// 5000 is 0x1388, sent little-endian in the low bytes, while the switched-off state is all
	// zeros.
	EXPECT_EQ(m_Net.m_Sent[1].m_Payload, (Bytes{0x88, 0x13, 0, 0, 0, 0, 0, 0}));
}

TEST_F(GameClock, MinuteDurationsBeyondTheFieldAreHeldAtItsEnds)
{
	AddClient(0, 1);
	// -3 s is held at 0 and 1e12 s at the field's maximum, four 0xFF bytes, and each call sends at
	// once.
	m_World.SetMinuteDuration(-3.0);
	m_World.SetMinuteDuration(1e12);
	ASSERT_EQ(m_Net.m_Sent.size(), 2u);
	EXPECT_EQ(m_Net.m_Sent[0].m_Payload, Bytes(4, 0));
	EXPECT_EQ(m_Net.m_Sent[1].m_Payload, Bytes(4, 0xFF));
}
