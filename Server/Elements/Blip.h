#pragma once

#include "ElementRecords.h"
#include "Multiplayer/NetObject.h"

namespace Vantor3D
{
	// A mark on the radar: at a position of its own, or following its parent.
	class CServerBlip : public CNetObject
	{
	public:
		enum eFlags : uint8_t
		{
			FLAG_0 = 1,    // set by createBlipAttachedTo's first optional argument
			FLAG_1 = 2,    // set by its second
			FLAG_ICON = 4, // the value is an icon number rather than a colour
		};

		explicit CServerBlip(CNetObjectMgr* pManager);

		bool SetPosition(const CVector3D& position) override;
		// The parent's position while the blip is attached to an element with a transform.
		bool GetPosition(CVector3D& position) override;

		bool WriteCreatePacket(Stream* pStream) override;
		bool ReadCreatePacket(Stream* pStream) override;
		bool WriteSyncPacket(Stream* pStream) override;
		// The position is taken only while the blip has no parent.
		bool ReadSyncPacket(Stream* pStream) override;

		uint8_t GetBlipFlags() const { return m_Record.m_ucFlags; }
		void SetBlipFlags(uint8_t flags) { m_Record.m_ucFlags = flags; }
		uint8_t GetSize() const { return m_Record.m_ucSize; }
		void SetSize(uint8_t size) { m_Record.m_ucSize = size; }
		uint32_t GetValue() const { return m_Record.m_uiValue; }
		void SetValue(uint32_t value) { m_Record.m_uiValue = value; }

	private:
		tBlipCreateRecord m_Record;
	};
}
