#pragma once

// The game reports a bot sends about the peds, vehicles and pickups it syncs, written with
// the server's own records. Each returns false when the bot is not connected.

#include <cstdint>

#include "Server/Elements/GameMessageRecords.h"

namespace Vantor3D
{
	class CBotClient;

	// 106
	bool SendEnterExitVehicle(CBotClient& bot, const tEnterExitRecord& record);
	// 107
	bool SendPedWasted(CBotClient& bot, const tPedWastedRecord& record);
	// 120 (engine) and 121 (second flag).
	bool SendVehicleByte(CBotClient& bot, uint32_t id, const tVehicleByteRecord& record);
	// 123 to 126, 128, 144 to 146 and 148: the tail must have the size of the id's report.
	bool SendPedReport(CBotClient& bot, uint32_t id, const tPedReportRecord& record);
	// 132
	bool SendPickupCollected(CBotClient& bot, const tPickupCollectedRecord& record);
	// 147
	bool SendPedReport147(CBotClient& bot, const tPedReport147Record& record);
	// 151
	bool SendCameraInterior(CBotClient& bot, uint8_t interior);
	// 154
	bool SendDunNetworkEvent(CBotClient& bot, const tDunNetworkEventRecord& record);
}
