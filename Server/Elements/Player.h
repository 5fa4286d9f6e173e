#pragma once

#include "Ped.h"

namespace Vantor3D
{
	// The ped a client plays. It always exists for its syncer, and its driver's client syncs
	// the vehicle it drives.
	class CServerPlayer : public CServerPed
	{
	public:
		CServerPlayer(CNetObjectMgr* pManager, IElementWorld* pWorld);

		// Sets the position and, once registered, tells the clients at once (message 180).
		bool SetPosition(const CVector3D& position) override;

		// The ped record, then, outside the fourth title, the player's additions.
		bool WriteSyncPacket(Stream* pStream) override;
		bool ReadSyncPacket(Stream* pStream) override;

		const tPlayerSyncRecord& GetPlayerSyncState() const { return m_PlayerSync; }

	private:
		// A driver that syncs itself makes its client the vehicle's syncer, unless that
		// syncer was forced.
		void TakeOverDrivenVehicle();

		tPlayerSyncRecord m_PlayerSync;
	};
}
