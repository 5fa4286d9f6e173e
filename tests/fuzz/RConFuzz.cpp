// Fuzzes the remote console's handling of WebSocket frames: each input is a sequence of
// events (a connection opens, sends a frame, closes) on a few connections, as the web
// server's threads queue them for the main thread. The server has no remote-console
// password, so every login is refused without a verification.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Context.h"
#include "Server/OrdexServer.h"
#include "Server/RConServer.h"
#include "fuzz/FuzzInput.h"

using namespace Vantor3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static Context context;
	static COrdexServer server;
	context.MakeCurrent();
	ZelkorFuzz::CFuzzInput input(data, size);
	CRConServer console(server);
	while (!input.IsEmpty())
	{
		uint8_t choice = input.Byte();
		tWebEvent event;
		event.m_uiConnection = choice >> 2;
		event.m_Event = static_cast<eWebEvent>((choice & 3) % 3);
		if (event.m_Event == WEB_EVENT_OPENED)
			event.m_Address = "10.0.0." + std::to_string(choice >> 2);
		else if (event.m_Event == WEB_EVENT_FRAME)
			event.m_Data = input.Take(input.UInt16());
		console.EventHandler(event);
	}
	return 0;
}
