#include "Multiplayer/NetworkHandlers.h"

#include <algorithm>
#include <string>

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/Hash.h"
#include "Engine/RecordStream.h"

namespace Vantor3D
{
	void CScriptNetworkHandler::Execute(CBaseObject* pClient, const char*, const CArgumentArray& arguments)
	{
		// A failing handler has logged its error; the others still run.
		if (!m_pOwner->IsPassingClient())
		{
			m_pFunction->Call(arguments, nullptr);
			return;
		}
		// The values are shared, not copied: no handler can change them, and every handler
		// of a large event would otherwise make a copy of its own.
		CArgumentArray callArguments(arguments.GetCount() + 1);
		callArguments.AddObject(pClient);
		for (size_t i = 0; i < arguments.GetCount(); ++i)
			callArguments.Append(arguments.Get(i));
		m_pFunction->Call(callArguments, nullptr);
	}

	uint32_t CNetworkHandlers::GetKey(const char* name)
	{
		return CRC32Hash::Key(name, true);
	}

	void CNetworkHandlers::AddScriptHandler(const char* name, CResource* pResource, CFunction* pFunction)
	{
		m_Handlers[GetKey(name)].push_back(std::make_unique<CScriptNetworkHandler>(this, pResource, pFunction));
	}

	template<class Predicate>
	size_t CNetworkHandlers::Remove(Handlers& handlers, Predicate&& matches)
	{
		size_t removed = 0;
		for (std::unique_ptr<CNetworkHandler>& pHandler : handlers)
		{
			if (!pHandler->m_bRemoved && matches(*pHandler))
			{
				pHandler->m_bRemoved = true;
				++removed;
			}
		}
		// A running dispatch may be walking this list: it is tidied when the dispatch ends.
		if (m_uiIterating == 0)
			std::erase_if(handlers, [](const auto& pHandler) { return pHandler->m_bRemoved; });
		return removed;
	}

	bool CNetworkHandlers::RemoveHandlers(const char* name, CResource* pResource)
	{
		auto found = m_Handlers.find(GetKey(name));
		if (found == m_Handlers.end())
			return false;
		return Remove(found->second, [pResource](const CNetworkHandler& handler) {
			return !pResource || static_cast<const CScriptNetworkHandler&>(handler).GetResource() == pResource;
		}) > 0;
	}

	size_t CNetworkHandlers::RemoveHandlers(CResource* pResource)
	{
		size_t removed = 0;
		for (auto& [key, handlers] : m_Handlers)
		{
			removed += Remove(handlers, [pResource](const CNetworkHandler& handler) {
				return static_cast<const CScriptNetworkHandler&>(handler).GetResource() == pResource;
			});
		}
		return removed;
	}

	size_t CNetworkHandlers::GetHandlerCount(const char* name) const
	{
		auto found = m_Handlers.find(GetKey(name));
		if (found == m_Handlers.end())
			return 0;
		return std::count_if(found->second.begin(), found->second.end(),
			[](const auto& pHandler) { return !pHandler->m_bRemoved; });
	}

	bool CNetworkHandlers::Dispatch(CBaseObject* pClient, const char* name, const CArgumentArray& arguments)
	{
		auto found = m_Handlers.find(GetKey(name));
		if (found == m_Handlers.end())
			return false;
		Handlers& handlers = found->second;
		bool handled = false;
		++m_uiIterating;
		// Newest first. Handlers added on the way go to the end and wait for the next event;
		// removed ones are only marked until the outermost dispatch ends.
		for (size_t i = handlers.size(); i-- > 0;)
		{
			CNetworkHandler* pHandler = handlers[i].get();
			if (pHandler->m_bRemoved)
				continue;
			pHandler->Execute(pClient, name, arguments);
			handled = true;
		}
		if (--m_uiIterating == 0)
			FinishedIterating();
		return handled;
	}

	void CNetworkHandlers::FinishedIterating()
	{
		for (auto entry = m_Handlers.begin(); entry != m_Handlers.end();)
		{
			std::erase_if(entry->second, [](const auto& pHandler) { return pHandler->m_bRemoved; });
			entry = entry->second.empty() ? m_Handlers.erase(entry) : std::next(entry);
		}
	}

	CNetworkHandlers::eDispatch CNetworkHandlers::HandleMessage(CBaseObject* pClient, Stream* pStream,
		INetObjectResolver* pResolver)
	{
		std::string name;
		if (!CRecordReader(pStream).String(name))
			return eDispatch::UNREADABLE_NAME;
		// An event nobody listens to is not worth decoding.
		if (GetHandlerCount(name.c_str()) == 0)
		{
			GetContext()->LogWarn("Network event %s not bound serverside", PrintableText(name).c_str());
			return eDispatch::NOT_BOUND;
		}
		CArgumentArray arguments;
		arguments.SetResolver(pResolver);
		if (!arguments.Read(pStream))
		{
			GetContext()->LogWarn("Failed to read network arguments for network event %s.", PrintableText(name).c_str());
			return eDispatch::UNREADABLE_ARGUMENTS;
		}
		// Decoding runs no script, so the handlers found above are all still there.
		Dispatch(pClient, name.c_str(), arguments);
		return eDispatch::HANDLED;
	}
}
