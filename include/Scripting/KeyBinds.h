#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CDefineHandlers;
	class CFunction;
	class CResource;
	class CScripting;
	class ReflectedClass;

	namespace KeyBinds
	{
		class CKeyBinds;

		// Which transitions of a key a bind hears.
		enum eKeyState : int32_t
		{
			KEYSTATE_UP = 0,
			KEYSTATE_DOWN = 1,
			KEYSTATE_BOTH = 2,
		};

		// One press or release as a client reports it (SDL's codes and modifier mask).
		struct tKeyReport
		{
			bool m_bDown = false;
			uint32_t m_uiScanCode = 0;
			uint32_t m_uiKeyCode = 0;
			uint16_t m_usModifiers = 0;
			uint32_t m_uiRepeat = 0; // 0 for the first report of a held key
		};

		// The "KeyEvent" object handed to the binds of one report.
		class CKeyEvent : public CBaseObject
		{
		public:
			CKeyEvent(ReflectedClass* pClass, const tKeyReport& report) : m_Report(report) { SetReflectedClass(pClass); }

			const tKeyReport& GetReport() const { return m_Report; }
			bool IsDefaultPrevented() const { return m_bDefaultPrevented; }
			void PreventDefault() { m_bDefaultPrevented = true; }

		private:
			tKeyReport m_Report;
			bool m_bDefaultPrevented = false;
		};

		// A script function bound to a key by bindKey.
		class CScriptKeyBind : public CBaseObject
		{
		public:
			CScriptKeyBind(CResource* pResource, uint32_t keyCode, int32_t keyState, bool allowRepeat,
				CFunction* pFunction);

			CResource* GetResource() const { return m_pResource; }
			uint32_t GetKeyCode() const { return m_uiKeyCode; }
			bool IsDeleted() const { return m_bDeleted; }
			// Whether the bind hears this report.
			bool Accepts(const tKeyReport& report) const;
			// Calls the function with the event and, when the registry passes clients, the client.
			void Execute(CBaseObject* pClient, CKeyEvent* pEvent, bool passClient);

		private:
			friend class CKeyBinds;

			CResource* m_pResource; // compared only, never followed
			uint32_t m_uiKeyCode;
			int32_t m_iKeyState;
			bool m_bAllowRepeat;
			bool m_bDeleted = false;
			Strong<CFunction> m_pFunction;
		};

		// The key bind registry: binds by key code, in the order they were made per key.
		class CKeyBinds
		{
		public:
			CKeyBinds() = default;
			CKeyBinds(const CKeyBinds&) = delete;
			CKeyBinds& operator=(const CKeyBinds&) = delete;

			void AddBind(Strong<CScriptKeyBind> pBind);
			// Removes the key's binds made by the resource (every bind of the key for null, a
			// call from outside any resource); the number removed or marked.
			size_t RemoveBinds(uint32_t keyCode, CResource* pResource);
			// Removes every bind the resource made; a stopping resource loses its binds.
			size_t RemoveHandlers(CResource* pResource);
			// Calls the binds of the report's key that hear it; client is passed on when the
			// registry passes clients.
			void HandleKey(CBaseObject* pClient, const tKeyReport& report);
			size_t GetBindCount() const { return m_Binds.size(); }

			// The server's registry hands the client to every bind as second argument.
			void SetPassClient(bool passClient) { m_bPassClient = passClient; }

			// bindKey, unbindKey, unbindAllKeys, the "KeyEvent" class and the key defines.
			void RegisterFunctions(CScripting* pScripting);
			ReflectedClass* GetKeyEventClass() const { return m_pKeyEventClass; }

		private:
			// Destroys the binds marked while binds were being called.
			void FinishedIterating();
			using BindMap = std::multimap<uint32_t, Strong<CScriptKeyBind>>;

			// Removes the binds of the range that match: at once, or only marked while binds
			// are being called. The number removed or marked.
			size_t Remove(const std::function<bool(const CScriptKeyBind&)>& matches, BindMap::iterator first,
				BindMap::iterator last);

			BindMap m_Binds;
			// Above 0 while binds are called: removal then only marks.
			int32_t m_iIterationDepth = 0;
			bool m_bPassClient = false;
			ReflectedClass* m_pKeyEventClass = nullptr;
		};

		// The key states, SDL's scan codes, key codes and modifier masks as script defines.
		void DefineKeyConstants(CDefineHandlers& defines);
	}
}
