#pragma once

#include <cstddef>
#include <cstdint>

namespace Vantor3D
{
	class COrdexClient;
	class COrdexServerManager;
	class CServerEntity;
	class Stream;
	struct COrdexSettings;

	// Local entity adoption: a client whose game made a vehicle (111) or a ped (116) on its own
	// reports it, and the server turns it into a registered element synced by that client,
	// never sent back to it, answering with the element id or a refusal (112). Only while
	// "synclocalentities" is on; otherwise the messages have no effect.
	class CPeer2PeerSystem
	{
	public:
		// A vehicle that the game places on its own is refused this close to any entity.
		static constexpr float kMinimumVehicleClearance = 10.0f;
		// A game populates a client's surroundings with a few dozen vehicles and peds of its own.
		// Without a bound one client could fill the element table that scripts and every other
		// client share (16,384 adoptions, each cheaper than a script's create), so adoptions
		// beyond this many live elements of one client are refused.
		static constexpr size_t kMaximumAdoptedPerClient = 256;

		CPeer2PeerSystem(COrdexServerManager& manager, const COrdexSettings& settings)
			: m_Manager(manager), m_Settings(settings)
		{
		}
		CPeer2PeerSystem(const CPeer2PeerSystem&) = delete;
		CPeer2PeerSystem& operator=(const CPeer2PeerSystem&) = delete;

		// One message from a client that passed the anticheat gate; other ids are left alone.
		void Handle(COrdexClient* pClient, uint32_t id, Stream* pStream);

	private:
		void Adopt(COrdexClient* pClient, int32_t type, Stream* pStream);
		// Whether a registered entity stands closer than the clearance to the vehicle.
		bool IsCrowded(CServerEntity& vehicle) const;
		// How many elements adopted from the client are still registered; forgets the others.
		static size_t CountAdopted(COrdexClient* pClient);

		COrdexServerManager& m_Manager;
		const COrdexSettings& m_Settings;
	};
}
