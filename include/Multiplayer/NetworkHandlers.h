#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Engine/Function.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CArgumentArray;
	class CResource;
	class INetObjectResolver;
	class Stream;
	class CNetworkHandlers;

	// One handler of the network events clients send under one name.
	class CNetworkHandler
	{
	public:
		virtual ~CNetworkHandler() = default;

		// pClient is the sender (null when there is none).
		virtual void Execute(CBaseObject* pClient, const char* name, const CArgumentArray& arguments) = 0;

		bool IsRemoved() const { return m_bRemoved; }

	private:
		friend class CNetworkHandlers;

		bool m_bRemoved = false; // removed during a dispatch; taken out when the dispatch ends
	};

	// Calls a script function with the sender (when the registry passes clients) and the values.
	class CScriptNetworkHandler : public CNetworkHandler
	{
	public:
		CScriptNetworkHandler(CNetworkHandlers* pOwner, CResource* pResource, CFunction* pFunction)
			: m_pOwner(pOwner), m_pResource(pResource), m_pFunction(pFunction)
		{
		}

		void Execute(CBaseObject* pClient, const char* name, const CArgumentArray& arguments) override;
		CResource* GetResource() const { return m_pResource; }

	private:
		CNetworkHandlers* m_pOwner;
		CResource* m_pResource; // compared only, never followed
		Strong<CFunction> m_pFunction;
	};

	// The handlers of the scripts' network events, found by the CRC-32 of the lower-cased name;
	// handlers under one key run newest first.
	class CNetworkHandlers
	{
	public:
		// What becomes of one message 10.
		enum class eDispatch
		{
			HANDLED,
			UNREADABLE_NAME,      // dropped without a word
			UNREADABLE_ARGUMENTS, // "Failed to read network arguments for network event %s."
			NOT_BOUND,            // "Network event %s not bound serverside"
		};

		static uint32_t GetKey(const char* name);

		void SetPassClient(bool passClient) { m_bPassClient = passClient; }
		bool IsPassingClient() const { return m_bPassClient; }

		void AddScriptHandler(const char* name, CResource* pResource, CFunction* pFunction);
		// Removes the handlers under the name's key that the resource added (all of them for a
		// null resource); false when none matched.
		bool RemoveHandlers(const char* name, CResource* pResource);
		// Removes every handler the resource added, whatever its name.
		size_t RemoveHandlers(CResource* pResource);
		size_t GetHandlerCount(const char* name) const;

		// Runs the handlers under the name's key; false when none ran.
		bool Dispatch(CBaseObject* pClient, const char* name, const CArgumentArray& arguments);
		// Reads message 10 (name, then the argument list with element ids resolved through
		// pResolver), runs its handlers and logs what went wrong.
		eDispatch HandleMessage(CBaseObject* pClient, Stream* pStream, INetObjectResolver* pResolver);

	private:
		using Handlers = std::vector<std::unique_ptr<CNetworkHandler>>;

		// Removes the matching handlers of one key: at once, or only marked during a dispatch.
		template<class Predicate>
		size_t Remove(Handlers& handlers, Predicate&& matches);
		// Takes out the handlers marked while dispatches ran.
		void FinishedIterating();

		// Oldest first in each list; dispatch walks from the back.
		std::unordered_map<uint32_t, Handlers> m_Handlers;
		unsigned m_uiIterating = 0; // dispatches running now
		bool m_bPassClient = false;
	};
}
