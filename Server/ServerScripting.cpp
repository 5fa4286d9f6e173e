/*
 * Members are built in declaration order, so the host exists before the three engines that receive
 * its pointer. ShutDownEngines resets the engines in reverse order.
 */
#include "ServerScripting.h"

#include "Scripting/JSScripting.h"
#include "Scripting/LuaScripting.h"
#include "Scripting/SqScripting.h"

namespace Vantor3D
{
	CServerScripting::CServerScripting()
		: m_pHost(std::make_unique<CScripting>(&m_Defines)), m_pLua(CreateLuaScripting(m_pHost.get())),
		  m_pJS(CreateJSScripting(m_pHost.get())), m_pSq(CreateSqScripting(m_pHost.get()))
	{
	}

	void CServerScripting::ShutDownEngines()
	{
		m_pSq.reset();
		m_pJS.reset();
		m_pLua.reset();
	}
}
