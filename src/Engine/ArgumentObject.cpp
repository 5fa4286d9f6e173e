/*
 * Builds argument values that point at engine objects and decides how each one travels. A plain
 * object argument has no encoding, so its size, write and read all fail. A network object argument
 * travels as its 32-bit network id and is turned back into an object through the resolver on read.
 * A function argument always reads as an empty function.
 */
#include "Engine/Argument.h"
#include "Engine/BinaryStream.h"

namespace Vantor3D
{
	CArgument* CBaseObject::CreateArgument()
	{
		// Detach releases the Strong's hold without dropping the reference, so the caller owns one
		// reference, as AddObject's Adopt expects.
		return Strong<CArgument>::Adopt(new CArgumentObject(this)).Detach();
	}

	CArgument* CNetObjectBase::CreateArgument()
	{
		return Strong<CArgument>::Adopt(new CArgumentNetObject(this)).Detach();
	}

	// A plain object is meaningful only inside this process: it has no encoding.
	bool CArgumentObject::Read(Stream*)
	{
		return false;
	}

	bool CArgumentObject::GetSize(size_t&) const
	{
		return false;
	}

	bool CArgumentObject::Write(Stream*) const
	{
		return false;
	}

	Strong<CArgument> CArgumentObject::Clone() const
	{
		return Strong<CArgument>::Adopt(new CArgumentObject(m_pObject));
	}

	CArgumentNetObject::CArgumentNetObject(CNetObjectBase* pObject)
		: CArgumentNetObject(pObject, pObject ? pObject->GetNetworkId() : kInvalidNetworkId)
	{
	}

	CArgumentNetObject::CArgumentNetObject(CNetObjectBase* pObject, int32_t networkId)
		: CArgumentObject(ARGUMENT_NETOBJECT, pObject), m_iNetworkId(networkId)
	{
	}

	int32_t CArgumentNetObject::GetNetworkId() const
	{
		CNetObjectBase* pObject = GetNetObject();
		// A live object's current id wins over the id stored when this value was made or read.
		return pObject ? pObject->GetNetworkId() : m_iNetworkId;
	}

	// An id nobody knows, or no resolver, is no failure: the value keeps the id and holds nothing.
	bool CArgumentNetObject::Read(Stream* pStream)
	{
		int32_t networkId;
		if (!CBinaryReader(pStream).ReadInt32(networkId))
			return false;
		INetObjectResolver* pResolver = GetResolver();
		// Negative ids are never looked up.
		CNetObjectBase* pObject = pResolver && networkId >= 0 ? pResolver->FindNetObject(networkId) : nullptr;
		m_pObject = pObject;
		m_iNetworkId = networkId;
		return true;
	}

	bool CArgumentNetObject::GetSize(size_t& size) const
	{
		// Always four bytes, matching the WriteInt32 in Write.
		size = sizeof(int32_t);
		return true;
	}

	bool CArgumentNetObject::Write(Stream* pStream) const
	{
		return CBinaryWriter(pStream).WriteInt32(GetNetworkId());
	}

	Strong<CArgument> CArgumentNetObject::Clone() const
	{
		// Unlike the plain object clone, this one also keeps the stored id and the resolver.
		Strong<CArgument> pClone = Strong<CArgument>::Adopt(new CArgumentNetObject(GetNetObject(), m_iNetworkId));
		pClone->SetResolver(GetResolver());
		return pClone;
	}

	// Nothing of a function travels: it decodes as an empty function.
	bool CArgumentFunction::Read(Stream*)
	{
		m_pFunction = nullptr;
		return true;
	}

	Strong<CArgument> CArgumentFunction::Clone() const
	{
		return Strong<CArgument>::Adopt(new CArgumentFunction(m_pFunction));
	}
}
