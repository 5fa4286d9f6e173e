#pragma once

#include "ElementRecords.h"
#include "PlacedElement.h"

namespace Vantor3D
{
	// Something to collect in the world; it streams at the pickup distances.
	class CServerPickup : public CPlacedElement<tPickupCreateRecord>
	{
	public:
		explicit CServerPickup(CNetObjectMgr* pManager) : CPlacedElement(pManager, ELEMENT_PICKUP) {}

		int32_t GetModel() const { return m_Record.m_iModel; }
		void SetModel(int32_t model) { m_Record.m_iModel = model; }
		uint8_t GetPickupType() const { return m_Record.m_ucType; }
		void SetPickupType(uint8_t type) { m_Record.m_ucType = type; }
	};
}
