#!/usr/bin/env bash
# Builds the Windows installer from the staged package folder (what the zip
# holds: velkarion.exe, velkarion.ps1, README-windows.md, examples\):
#
#   scripts/windows-msi.sh STAGE VERSION OUTPUT.msi
#
# The installer is per user, so it needs no administrator rights:
# - it installs into %LOCALAPPDATA%\Programs\velkarion;
# - it adds that folder to the user's PATH (HKCU\Environment) and takes it
#   out again on uninstall;
# - it keeps one entry in "Installed apps": its UpgradeCode never changes,
#   and a newer VERSION removes the installed one first (a major upgrade);
#   an older one refuses to install over a newer.
# VERSION is MAJOR.MINOR.PATCH (the project's version).
#
# wixl (msitools) writes the MSI from a .wxs description made here, but it
# knows no <Environment>: the PATH entry is added afterwards with msibuild,
# as an Environment table and the two actions that apply it
# (WriteEnvironmentStrings, RemoveEnvironmentStrings).
#
# Windows validates per-user packages strictly (the ICE38, ICE64 and ICE91
# rules): every component's key path is a value under HKCU, and every folder
# made in the profile is removed on uninstall (RemoveFolder).
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: scripts/windows-msi.sh STAGE VERSION OUTPUT.msi" >&2
  exit 2
fi
stage=$(cd "$1" && pwd)
version=$2
output=$3
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "windows-msi: the version must be MAJOR.MINOR.PATCH, not '$version'" >&2
  exit 2
fi
for tool in wixl msibuild msiinfo python3; do
  command -v "$tool" >/dev/null || {
    echo "windows-msi: $tool is missing (scripts/install-deps.sh --windows)" >&2
    exit 1
  }
done
for file in velkarion.exe velkarion.ps1 README-windows.md examples; do
  [[ -e $stage/$file ]] || { echo "windows-msi: $stage has no $file" >&2; exit 1; }
done

# Never changes: it is what makes a newer installer replace an older one.
upgrade_code=A51AE29D-C952-41B9-9367-347B2072B4D8
# Component GUIDs are derived from the folder's path inside the package
# (name-based UUIDs in this namespace), so they stay the same from one
# version to the next.
component_namespace=10ad2609-9c60-433a-8088-10e21471c06b
registry_key='Software\velkarion'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An identifier for the package's tables from a relative path: letters,
# digits, dots and underscores, with a hash to keep different paths apart.
ident() {
  local clean hash
  clean=$(printf '%s' "$2" | tr -c 'A-Za-z0-9.' '_' | cut -c1-40)
  hash=$(printf '%s' "$2" | md5sum | cut -c1-8)
  printf '%s_%s_%s' "$1" "$clean" "$hash"
}
guid() {
  python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
    "$component_namespace" "$1"
}
xml() {
  local s=$1
  s=${s//&/&amp;}; s=${s//</&lt;}; s=${s//>/&gt;}; s=${s//\"/&quot;}
  printf '%s' "$s"
}

# One component per folder: its files, the HKCU value that is its key path,
# and the removal of the folder itself. The top folder's component also
# carries the PATH entry (added below).
folder() {
  local rel=$1 indent=$2 dir id component name value
  dir=$stage${rel:+/$rel}
  if [[ -z $rel ]]; then id=INSTALLDIR; component=Program; value='[INSTALLDIR]'
  else id=$(ident D "$rel"); component=$(ident C "$rel"); value=1; fi
  echo "$indent<Component Id=\"$component\" Guid=\"$(guid "${rel:-.}")\">"
  echo "$indent  <RegistryValue Root=\"HKCU\" Key=\"$registry_key\" Name=\"$(xml "${rel:-InstallFolder}")\" Type=\"string\" Value=\"$value\" KeyPath=\"yes\"/>"
  echo "$indent  <RemoveFolder Id=\"$(ident R "${rel:-.}")\" On=\"uninstall\"/>"
  while IFS= read -r -d '' path; do
    name=${path##*/}
    echo "$indent  <File Id=\"$(ident F "${rel:+$rel/}$name")\" Name=\"$(xml "$name")\" Source=\"$(xml "${rel:+$rel/}$name")\"/>"
  done < <(find "$dir" -mindepth 1 -maxdepth 1 -type f -print0 | sort -z)
  echo "$indent</Component>"
  while IFS= read -r -d '' path; do
    name=${path##*/}
    echo "$indent<Directory Id=\"$(ident D "${rel:+$rel/}$name")\" Name=\"$(xml "$name")\">"
    folder "${rel:+$rel/}$name" "$indent  "
    echo "$indent</Directory>"
  done < <(find "$dir" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)
}
components() {
  local rel=$1
  echo "      <ComponentRef Id=\"$(if [[ -z $rel ]]; then echo Program; else ident C "$rel"; fi)\"/>"
  while IFS= read -r -d '' path; do
    components "${rel:+$rel/}${path##*/}"
  done < <(find "$stage${rel:+/$rel}" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)
}

cat >"$work/velkarion.wxs" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="velkarion" Language="1033" Codepage="65001" Version="$version"
           Manufacturer="velkarion" UpgradeCode="$upgrade_code">
    <Package Description="velkarion $version, the command-line client of the Velkarion agent platform"
             Manufacturer="velkarion" InstallerVersion="500" Compressed="yes" InstallScope="perUser"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of velkarion is already installed."/>
    <Media Id="1" Cabinet="velkarion.cab" EmbedCab="yes"/>
    <!-- "Installed apps": what the entry shows. -->
    <Property Id="ARPCOMMENTS" Value="The command-line client of the Velkarion agent platform"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <CustomAction Id="SetInstallLocation" Property="ARPINSTALLLOCATION" Value="[INSTALLDIR]" Execute="immediate" Impersonate="yes"/>
    <InstallExecuteSequence>
      <Custom Action="SetInstallLocation" Sequence="1001"/>
    </InstallExecuteSequence>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="UserPrograms" Name="Programs">
          <!-- %LOCALAPPDATA%\Programs goes when the uninstall leaves it empty. -->
          <Component Id="UserPrograms" Guid="$(guid Programs)">
            <RegistryValue Root="HKCU" Key="$registry_key" Name="ProgramsFolder" Type="string" Value="[UserPrograms]" KeyPath="yes"/>
            <RemoveFolder Id="RemoveUserPrograms" On="uninstall"/>
          </Component>
          <Directory Id="INSTALLDIR" Name="velkarion">
$(folder "" "            ")
          </Directory>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Title="velkarion" Level="1">
      <ComponentRef Id="UserPrograms"/>
$(components "")
    </Feature>
  </Product>
</Wix>
EOF

# wixl finds the files relative to the folder it runs in.
(cd "$stage" && wixl --arch x64 -o "$work/velkarion.msi" "$work/velkarion.wxs")

# The PATH entry: "=-" sets the variable on install and takes out what it
# added on uninstall; no "*", so it is the user's variable; "[~];" appends
# the folder to the value already there.
printf 'Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\nPathEntry\t=-PATH\t[~];[INSTALLDIR]\tProgram\n' \
  >"$work/Environment.idt"
# The actions that apply it, at the places Windows Installer's own sequence
# has them.
(cd "$work" && msiinfo export velkarion.msi InstallExecuteSequence >InstallExecuteSequence.idt)
printf 'RemoveEnvironmentStrings\t\t3300\nWriteEnvironmentStrings\t\t5200\n' >>"$work/InstallExecuteSequence.idt"
(cd "$work" && msibuild velkarion.msi -i Environment.idt && msibuild velkarion.msi -i InstallExecuteSequence.idt)
mv "$work/velkarion.msi" "$output"
