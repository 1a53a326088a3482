<?xml version="1.0" encoding="UTF-8"?>
<!-- Pieces the quality-check documents share (the report and the
     certificates): the title block with the verdict, the summary of the
     figures that decide the verdict against their limits, the pictures
     drawn beside the report, and the formatting of values with their units.
     A value the run did not record says so instead of leaving its cell empty. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:variable name="tolerances" select="/Container/Container[@name='Tolerances']"/>
  <xsl:variable name="passed" select="/Container/Value[@name='Success'] = 'true'"/>

  <!-- Values -->

  <xsl:template name="text-or">
    <xsl:param name="v"/>
    <xsl:param name="missing" select="'not recorded'"/>
    <xsl:choose>
      <xsl:when test="normalize-space($v) = ''"><span class="note"><xsl:value-of select="$missing"/></span></xsl:when>
      <xsl:otherwise><xsl:value-of select="$v"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="number">
    <xsl:param name="v"/>
    <xsl:param name="format" select="'0.000'"/>
    <xsl:param name="unit" select="''"/>
    <xsl:choose>
      <xsl:when test="normalize-space($v) = ''"><span class="note">not recorded</span></xsl:when>
      <xsl:when test="string(number($v)) = 'NaN'">
        <xsl:choose>
          <xsl:when test="contains($v, 'inf')"><span class="note">not measured</span></xsl:when>
          <xsl:otherwise><xsl:value-of select="$v"/></xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="format-number(number($v), $format)"/>
        <xsl:if test="$unit != ''"><xsl:value-of select="concat(' ', $unit)"/></xsl:if>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="mm">
    <xsl:param name="v"/>
    <xsl:call-template name="number">
      <xsl:with-param name="v" select="$v"/>
      <xsl:with-param name="unit" select="'mm'"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="mm-from-m">
    <xsl:param name="v"/>
    <xsl:choose>
      <xsl:when test="normalize-space($v) = '' or string(number($v)) = 'NaN'">
        <xsl:call-template name="mm"><xsl:with-param name="v" select="$v"/></xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:call-template name="mm"><xsl:with-param name="v" select="number($v) * 1000"/></xsl:call-template></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="m">
    <xsl:param name="v"/>
    <xsl:call-template name="number">
      <xsl:with-param name="v" select="$v"/>
      <xsl:with-param name="format" select="'0.0000'"/>
      <xsl:with-param name="unit" select="'m'"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="count">
    <xsl:param name="v"/>
    <xsl:call-template name="number">
      <xsl:with-param name="v" select="$v"/>
      <xsl:with-param name="format" select="'#,##0'"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="result">
    <xsl:param name="v"/>
    <xsl:choose>
      <xsl:when test="$v = 'true'"><span class="pass">passed</span></xsl:when>
      <xsl:when test="$v = 'false'"><span class="fail">failed</span></xsl:when>
      <xsl:otherwise><span class="note">not judged</span></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The picture drawn beside the report for an entry, or why there is none. -->
  <xsl:template name="picture">
    <xsl:param name="entry"/>
    <xsl:param name="class" select="'plot'"/>
    <xsl:variable name="file" select="/Container/Container[@name='Pictures']/Value[@name=$entry]"/>
    <xsl:choose>
      <xsl:when test="normalize-space($file) != ''"><img class="{$class}" src="{$file}" alt="{$entry}"/></xsl:when>
      <xsl:otherwise><p class="note">No picture of <xsl:value-of select="$entry"/>: the run drew none.</p></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Title block -->

  <xsl:template name="verdict">
    <xsl:choose>
      <xsl:when test="$passed">
        <div class="verdict pass">PASSED</div>
      </xsl:when>
      <xsl:otherwise>
        <div class="verdict fail">FAILED
          <span class="reason">
            <xsl:call-template name="text-or">
              <xsl:with-param name="v" select="/Container/Value[@name='Error']"/>
              <xsl:with-param name="missing" select="'no reason recorded'"/>
            </xsl:call-template>
          </span>
        </div>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="title-block">
    <xsl:param name="title"/>
    <xsl:variable name="r" select="/Container"/>
    <div class="title-block">
      <h1><xsl:value-of select="$title"/></h1>
      <xsl:call-template name="verdict"/>
      <table class="fields">
        <tr><th>Scanner</th>
            <td><xsl:call-template name="text-or"><xsl:with-param name="v" select="$r/Value[@name='Model']"/>
                <xsl:with-param name="missing" select="'Orvandine (no certificate issued)'"/></xsl:call-template></td>
            <th>Serial number</th>
            <td><xsl:call-template name="text-or"><xsl:with-param name="v" select="$r/Value[@name='Sensor']"/></xsl:call-template></td></tr>
        <tr><th>Date of the check</th>
            <td><xsl:call-template name="text-or"><xsl:with-param name="v" select="$r/Value[@name='Date']"/></xsl:call-template></td>
            <th>Operator</th>
            <td><xsl:call-template name="text-or"><xsl:with-param name="v" select="$r/Value[@name='Username']"/></xsl:call-template></td></tr>
        <tr><th>Software version</th>
            <td><xsl:call-template name="text-or"><xsl:with-param name="v" select="$r/Value[@name='QuarnVersion']"/></xsl:call-template></td>
            <th>Recorded</th>
            <td><xsl:call-template name="text-or"><xsl:with-param name="v" select="$r/Value[@name='Recording-Date']"/></xsl:call-template></td></tr>
      </table>
    </div>
  </xsl:template>

  <!-- Summary: each figure that decides the verdict against its limit -->

  <xsl:template name="summary">
    <xsl:variable name="r" select="/Container"/>
    <xsl:variable name="pairs" select="$r/Container[@name='MarkerDistances']/Container"/>
    <xsl:variable name="measuredPairs" select="$pairs[number(Value[@name='Measurement-m']) &gt;= 0]"/>
    <xsl:variable name="markers" select="$r/Container[@name='Markers']/Container"/>
    <xsl:variable name="planes" select="$r/Container[starts-with(@name, 'Plane')]"/>
    <h2>Summary</h2>
    <table class="grid summary">
      <tr><th>Figure</th><th>Measured</th><th>Limit</th><th>Result</th></tr>
      <tr>
        <td>Marker distances: largest error<xsl:if test="$pairs"> of <xsl:value-of select="count($pairs)"/> pairs</xsl:if></td>
        <xsl:choose>
          <xsl:when test="not($r/Container[@name='MarkerDistances'])">
            <td colspan="2" class="note">not checked</td><td><span class="fail">missing</span></td>
          </xsl:when>
          <xsl:when test="not($pairs)">
            <td colspan="2" class="note">the marker file defines no pair</td><td><span class="note">not judged</span></td>
          </xsl:when>
          <xsl:otherwise>
            <td class="num">
              <xsl:call-template name="largest"><xsl:with-param name="values" select="$measuredPairs/Value[@name='Error-mm']"/></xsl:call-template>
              <xsl:if test="count($measuredPairs) &lt; count($pairs)">
                (<xsl:value-of select="count($pairs) - count($measuredPairs)"/> not measured)</xsl:if>
            </td>
            <td class="num">&#8804; <xsl:call-template name="mm"><xsl:with-param name="v" select="$tolerances/Value[@name='MaxDistError-mm']"/></xsl:call-template></td>
            <td><xsl:call-template name="all-passed"><xsl:with-param name="items" select="$pairs"/></xsl:call-template></td>
          </xsl:otherwise>
        </xsl:choose>
      </tr>
      <xsl:if test="number($tolerances/Value[@name='MaxDistErrorOVX-mm']) &gt; 0 and $pairs">
        <tr>
          <td>Marker distances, X model: largest error</td>
          <td class="num"><xsl:call-template name="largest"><xsl:with-param name="values" select="$measuredPairs/Value[@name='Error-mm']"/></xsl:call-template></td>
          <td class="num">&#8804; <xsl:call-template name="mm"><xsl:with-param name="v" select="$tolerances/Value[@name='MaxDistErrorOVX-mm']"/></xsl:call-template></td>
          <td>
            <xsl:choose>
              <xsl:when test="$r/Value[@name='OrvandineX'] = 'true'"><span class="pass">met</span></xsl:when>
              <xsl:otherwise><span class="fail">not met</span></xsl:otherwise>
            </xsl:choose>
          </td>
        </tr>
      </xsl:if>
      <tr>
        <td>Markers: largest accuracy or error component<xsl:if test="$markers"> of <xsl:value-of select="count($markers)"/> markers</xsl:if></td>
        <xsl:choose>
          <xsl:when test="not($r/Container[@name='Markers'])">
            <td colspan="2" class="note">not checked</td><td><span class="fail">missing</span></td>
          </xsl:when>
          <xsl:when test="not($markers)">
            <td colspan="2" class="note">no marker was measured</td><td><span class="note">not judged</span></td>
          </xsl:when>
          <xsl:otherwise>
            <td class="num"><xsl:call-template name="largest">
              <xsl:with-param name="values" select="$markers/Value[@name='Accuracy-mm' or @name='ErrorX-mm' or @name='ErrorY-mm' or @name='ErrorZ-mm']"/>
            </xsl:call-template></td>
            <td class="num">&#8804; <xsl:call-template name="mm"><xsl:with-param name="v" select="$tolerances/Value[@name='MarkerMaxAccuracy-mm']"/></xsl:call-template></td>
            <td><xsl:call-template name="all-passed"><xsl:with-param name="items" select="$markers"/></xsl:call-template></td>
          </xsl:otherwise>
        </xsl:choose>
      </tr>
      <xsl:choose>
        <xsl:when test="not($planes)">
          <tr><td>Walls: flatness</td><td colspan="2" class="note">no wall was analysed</td><td><span class="fail">missing</span></td></tr>
        </xsl:when>
        <xsl:otherwise>
          <xsl:for-each select="$planes">
            <tr>
              <td>Wall <xsl:value-of select="Value[@name='PlaneName']"/>: plane RMS, points</td>
              <td class="num"><xsl:call-template name="mm"><xsl:with-param name="v" select="Value[@name='PlaneRMS-mm']"/></xsl:call-template>,
                <xsl:call-template name="count"><xsl:with-param name="v" select="Value[@name='PointsCount']"/></xsl:call-template></td>
              <td class="num">&#8804; <xsl:call-template name="mm"><xsl:with-param name="v" select="Value[@name='PlaneRMSMax-mm']"/></xsl:call-template>,
                &#8805; <xsl:call-template name="count"><xsl:with-param name="v" select="Value[@name='PointsCountMin']"/></xsl:call-template></td>
              <td><xsl:call-template name="result"><xsl:with-param name="v" select="Value[@name='Success']"/></xsl:call-template></td>
            </tr>
          </xsl:for-each>
        </xsl:otherwise>
      </xsl:choose>
      <tr>
        <td>Frames of the recording</td>
        <xsl:variable name="frames" select="number($r/Value[@name='Frames'])"/>
        <xsl:variable name="low" select="number($tolerances/Value[@name='MinFrames'])"/>
        <xsl:variable name="high" select="number($tolerances/Value[@name='MaxFrames'])"/>
        <xsl:choose>
          <xsl:when test="not($r/Value[@name='Frames'])">
            <td colspan="2" class="note">not recorded</td><td><span class="fail">missing</span></td>
          </xsl:when>
          <xsl:otherwise>
            <td class="num"><xsl:value-of select="$frames"/></td>
            <td class="num">
              <xsl:choose>
                <xsl:when test="$tolerances"><xsl:value-of select="concat($low, ' to ', $high)"/></xsl:when>
                <xsl:otherwise><span class="note">not recorded</span></xsl:otherwise>
              </xsl:choose>
            </td>
            <td>
              <xsl:choose>
                <xsl:when test="not($tolerances)"><span class="note">not judged</span></xsl:when>
                <xsl:when test="$frames &gt;= $low and $frames &lt;= $high"><span class="pass">passed</span></xsl:when>
                <xsl:otherwise><span class="fail">failed</span></xsl:otherwise>
              </xsl:choose>
            </td>
          </xsl:otherwise>
        </xsl:choose>
      </tr>
    </table>
  </xsl:template>

  <!-- The largest of the values, in mm ("not measured" for an infinite one). -->
  <xsl:template name="largest">
    <xsl:param name="values"/>
    <xsl:choose>
      <xsl:when test="not($values)"><span class="note">none measured</span></xsl:when>
      <xsl:when test="$values[string(number(.)) = 'NaN']"><span class="note">not measured</span></xsl:when>
      <xsl:otherwise>
        <xsl:for-each select="$values">
          <xsl:sort select="number(.)" data-type="number" order="descending"/>
          <xsl:if test="position() = 1"><xsl:call-template name="mm"><xsl:with-param name="v" select="."/></xsl:call-template></xsl:if>
        </xsl:for-each>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="all-passed">
    <xsl:param name="items"/>
    <xsl:variable name="failed" select="count($items[Value[@name='Success'] != 'true'])"/>
    <xsl:choose>
      <xsl:when test="$failed = 0"><span class="pass">passed</span></xsl:when>
      <xsl:otherwise><span class="fail">failed (<xsl:value-of select="$failed"/> of <xsl:value-of select="count($items)"/>)</span></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
