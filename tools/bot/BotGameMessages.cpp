/*
 * Wraps each client game report in a packet under its message id and passes it to the bot. Every
 * record goes through one shared template, which writes the record into a fresh packet and sends
 * only when the write succeeded. The camera interior byte has no record type and is written by
 * hand instead.
 */
#include "BotGameMessages.h"

#include "BotClient.h"
#include "Engine/RecordStream.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		template<class Record>
		bool SendRecord(CBotClient& bot, uint32_t id, const Record& record)
		{
			Packet packet(id);
			// The && stops at a failed write, so a record that cannot be written returns false and
			// nothing reaches bot.Send.
			return WriteRecord(&packet, record) && bot.Send(&packet);
		}
	}

	bool SendEnterExitVehicle(CBotClient& bot, const tEnterExitRecord& record)
	{
		return SendRecord(bot, CLIENT_ENTER_EXIT_VEHICLE, record);
	}

	bool SendPedWasted(CBotClient& bot, const tPedWastedRecord& record)
	{
		return SendRecord(bot, CLIENT_PED_WASTED, record);
	}

	bool SendVehicleByte(CBotClient& bot, uint32_t id, const tVehicleByteRecord& record)
	{
		// The id comes from the caller, so it must name a report whose layout is that of a vehicle
		// byte record.
		return SendRecord(bot, id, record);
	}

	bool SendPedReport(CBotClient& bot, uint32_t id, const tPedReportRecord& record)
	{
		return SendRecord(bot, id, record);
	}

	bool SendPickupCollected(CBotClient& bot, const tPickupCollectedRecord& record)
	{
		return SendRecord(bot, CLIENT_PICKUP_COLLECTED, record);
	}

	bool SendPedReport147(CBotClient& bot, const tPedReport147Record& record)
	{
		return SendRecord(bot, CLIENT_PED_REPORT_147, record);
	}

	bool SendCameraInterior(CBotClient& bot, uint8_t interior)
	{
		Packet packet(CLIENT_CAMERA_INTERIOR);
		// A lone byte needs no record type, so it goes straight through a writer on the packet.
		return CRecordWriter(&packet).UInt8(interior) && bot.Send(&packet);
	}

	bool SendDunNetworkEvent(CBotClient& bot, const tDunNetworkEventRecord& record)
	{
		return SendRecord(bot, CLIENT_DUN_NETWORK_EVENT, record);
	}
}
