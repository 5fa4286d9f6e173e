#pragma once

namespace Vantor3D
{
	class CHTTPMgr;
	class ReflectedNamespace;

	// httpGet: scripts fetch from web servers; the body reaches a data callback piece by piece
	// and the outcome a completion callback. A resource's requests belong to it: they are
	// cancelled when it stops (CHTTPMgr::CancelRequests with the resource).
	void RegisterHttpBindings(ReflectedNamespace& global, CHTTPMgr& manager);
}
