/*
 * Marker element whose radius lives in the create record held by its CPlacedElement base;
 * SetRadius sends no message.
 */
#pragma once

#include "ElementRecords.h"
#include "PlacedElement.h"

namespace Vantor3D
{
	// A sphere in the world.
	class CServerMarker : public CPlacedElement<tMarkerCreateRecord>
	{
	public:
		explicit CServerMarker(CNetObjectMgr* pManager) : CPlacedElement(pManager, ELEMENT_MARKER) {}

		float GetRadius() const { return m_Record.m_fRadius; }
		void SetRadius(float radius) { m_Record.m_fRadius = radius; }
	};
}
