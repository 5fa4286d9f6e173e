/*
 * Turns web socket events into connect, disconnect and message-handling calls.
 */
#include "Network/WebConnection.h"

#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	void WebConnection::EventHandler(const tWebEvent& event)
	{
		switch (event.m_Event)
		{
			case WEB_EVENT_OPENED: OnPlayerConnect(event.m_uiConnection); break;
			case WEB_EVENT_CLOSED: OnPlayerDisconnect(event.m_uiConnection); break;
			case WEB_EVENT_FRAME:
			{
				// Ownership passes to the Strong handle; the stream only views event.m_Data.
				auto pStream = Strong<Stream>::Adopt(new CMemoryStream(event.m_Data.data(), event.m_Data.size()));
				CBinaryReader reader(pStream);
				uint32_t id = 0;
				// A frame whose id cannot be read is dropped.
				if (ReadMessageId(reader, event.m_Data.size(), id))
					ProcessPacket(event.m_uiConnection, id, pStream);
				break;
			}
		}
	}
}
